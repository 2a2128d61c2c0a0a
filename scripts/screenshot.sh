#!/usr/bin/env bash
# Takes a screenshot of Quenbrel's window, or of its save dialog, under a private Xvfb display.
#   scripts/screenshot.sh BINARY OUT.png [--save-dialog]
# Starts Xvfb on a free display, runs BINARY there, waits until its window is mapped and
# painted, and captures it with ImageMagick's import. With --save-dialog it first clicks its way
# (xdotool) to the compose command's save dialog: picks a BMP for slot 1 through the open dialog,
# presses 合成JVQ StartUpRes, and captures the dialog. Then it stops both.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ] || { [ $# -eq 3 ] && [ "$3" != "--save-dialog" ]; }; then
  echo "usage: $0 BINARY OUT.png [--save-dialog]" >&2
  exit 2
fi
binary=$1
out=$2
save_dialog=${3:-}
mkdir -p "$(dirname "$out")"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  local status=$?
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the descriptor given.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$binary" >"$work/app.log" 2>&1 &
app_pid=$!

# The id of the viewable window captioned $1, once it is there (10 s at most).
wait_window() {
  local id
  for _ in $(seq 100); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "$binary exited early:" >&2
      cat "$work/app.log" >&2
      exit 1
    fi
    id=$(xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\": (\"" 'index($0, name) { print $1; exit }')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
      echo "$id"
      return
    fi
    sleep 0.1
  done
  echo "no window named $1 appeared" >&2
  exit 1
}

window=$(wait_window Quenbrel)
if [ "$save_dialog" = "--save-dialog" ]; then
  # A picture for slot 1, so that compose asks where to save.
  convert -size 80x48 gradient:orange-purple "BMP3:$work/boot.bmp"
  xdotool mousemove --sync --window "$window" 80 20 click 1  # 打开BMP文件1
  open=$(wait_window 打开)
  sleep 0.5
  xdotool windowfocus --sync "$open" type --delay 10 "$work/boot.bmp"
  xdotool key Return
  sleep 0.5
  xdotool mousemove --sync --window "$window" 716 20 click 1  # 合成JVQ StartUpRes
  window=$(wait_window 另存为)
fi
sleep 1
import -window "$window" "$out"
echo "wrote $out"
