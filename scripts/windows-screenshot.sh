#!/usr/bin/env bash
# Takes a screenshot of quenbrel.exe under wine on a private Xvfb display, at a given DPI.
#   scripts/windows-screenshot.sh EXE DPI OUT.png
# A fresh wine prefix of its own (under the .exe's folder) is told the DPI (LogPixels: 96 is
# 100 %, 192 is 200 %) and to draw the windows' frames itself, as Windows does, there being no
# window manager; a picture is opened in slot 1 from the keyboard (the focus starts on
# 打开BMP文件1) with its path typed into the open dialog, and the window is captured.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 EXE DPI OUT.png" >&2
  exit 2
fi
exe=$(realpath "$1") dpi=$2 out=$3
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  local status=$?
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
export WINEDEBUG=-all WINEPREFIX=$(dirname "$exe")/wine-screenshot-$dpi
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2200x1500x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") LANG=zh_CN.UTF-8
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w

convert -size 320x240 gradient:'#2060c0'-'#f0a030' -type TrueColor BMP3:"$work/boot.bmp"
cp "$exe" "$work/quenbrel.exe"
(cd "$work" && wine quenbrel.exe) &
app_pid=$!
form=""
for _ in $(seq 300); do
  form=$(xdotool search --onlyvisible --name '^Quenbrel$' 2>/dev/null | head -1) && [ -n "$form" ] && break
  sleep 0.1
done
[ -n "$form" ] || { echo "the window did not come up" >&2; exit 1; }
sleep 1
# 打开BMP文件1 (at 24, 8, 113 x 25 of the client area at 96 dpi) under the frame wine draws.
eval "$(xdotool getwindowgeometry --shell "$form")"
border=$(((WIDTH - 806 * dpi / 96) / 2))
top=$((HEIGHT - 566 * dpi / 96 - border))
xdotool mousemove --window "$form" $((border + 80 * dpi / 96)) $((top + 20 * dpi / 96)) click 1
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^打开$|^Open$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
xdotool key ctrl+a type --delay 10 "Z:${work//\//\\}\\boot.bmp"
xdotool key Return
sleep 2
import -window "$form" "$out"
echo "$out"
