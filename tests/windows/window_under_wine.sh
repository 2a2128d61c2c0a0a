#!/usr/bin/env bash
# Drives the real window, quenbrel.exe under wine on an Xvfb display of its own, from outside as
# a user would (xdotool): 打开BMP文件1 and 打开BMP文件3, each path typed into the real file dialog
# and Enter; 合成JVQ StartUpRes through the real save dialog (its proposed name taken with Enter)
# and its message box; the container must be the Linux build's quenbrel-cli's bytes. Then
# 分解JVQ StartUpRes with the container's path typed, and the 1.bmp .. 4.bmp beside the .exe must
# be quenbrel-cli decompose's. Closing the window ends the program with exit code 0.
#
#   window_under_wine.sh LINUX_CLI WINDOW_EXE WORK_FOLDER EMULATOR...
set -uo pipefail
linux_cli=$1 window_exe=$2 work=$3
shift 3
emulator=("$@")
if [ ! -x "$linux_cli" ]; then
  echo "no Linux build of quenbrel-cli at $linux_cli (./dev windows builds it)"
  exit 77
fi
for tool in Xvfb xdotool convert; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/program" "$work/pictures" "$work/reference"
cp "$window_exe" "$work/program/quenbrel.exe"
cd "$work/pictures"
convert -size 320x240 gradient:red-blue -type TrueColor BMP3:a.bmp
convert -size 320x240 plasma:fractal -seed 3 -type TrueColor BMP3:c.bmp

# A display of our own; wine's dialogs in English, so that their titles are known.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") LANG=C LC_ALL=C
window_pid=
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "window $id: $(xdotool getwindowname "$id" 2>/dev/null)"
  done
  import -window root "$work/screen.png" 2>/dev/null && echo "screen: $work/screen.png"
  exit 1
}
# The first visible window named like $1 (an extended regular expression), waited for.
window_named() {
  for _ in $(seq 300); do
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Clicks the middle of a control at (left, top, width, height) of the form's client area; with
# no window manager, the form's X window is its client area.
click() { xdotool mousemove --window "$form" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1; }
# Clicks a control (as click) until the dialog named like $1 comes up: a click that reaches the
# window while it still settles from the last one is tried again.
open_dialog() {
  local name=$1
  shift
  for _ in 1 2 3; do
    click "$@"
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  done
  fail "no dialog \"$name\""
}
# Types text into the file dialog named like $1, and Enter.
answer_dialog() {
  window_named "$1" >/dev/null || fail "no dialog \"$1\""
  sleep 0.5
  # Over whatever the name box proposes.
  [ -n "${2:-}" ] && xdotool key ctrl+a type --delay 10 "$2"
  xdotool key Return
  gone "$1" || fail "the dialog \"$1\" stays open"
}
# Dismisses the message box (captioned with the title) that a command ends with.
answer_box() {
  local box
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --name '^Quenbrel$' 2>/dev/null | grep -v "^$form\$" | head -1)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no message box"
  sleep 0.3
  xdotool key Return
}

cd "$work/program"
"${emulator[@]}" quenbrel.exe &
window_pid=$!
form=$(window_named '^Quenbrel$') || fail "the window did not come up"
sleep 1

windows_path() { echo "Z:${1//\//\\}"; }
open_dialog '^Open$' 24 8 113 25  # 打开BMP文件1
answer_dialog '^Open$' "$(windows_path "$work/pictures/a.bmp")"
open_dialog '^Open$' 24 40 113 25  # 打开BMP文件3
answer_dialog '^Open$' "$(windows_path "$work/pictures/c.bmp")"
open_dialog '^Save( As)?$' 656 8 121 25  # 合成JVQ StartUpRes: StartUpRes.dll beside a.bmp
answer_dialog '^Save( As)?$'
answer_box
container=$work/pictures/StartUpRes.dll
[ -f "$container" ] || fail "no container at $container"
(cd "$work/reference" && "$linux_cli" compose -o StartUpRes.dll ../pictures/a.bmp - ../pictures/c.bmp) ||
  fail "quenbrel-cli compose failed"
cmp "$container" "$work/reference/StartUpRes.dll" || fail "the window's container differs from quenbrel-cli's"

open_dialog '^Open$' 656 40 121 25  # 分解JVQ StartUpRes: into the program's folder
answer_dialog '^Open$' "$(windows_path "$container")"
answer_box
(cd "$work/reference" && mkdir out && "$linux_cli" decompose -d out StartUpRes.dll >/dev/null) ||
  fail "quenbrel-cli decompose failed"
for name in 1.bmp 2.bmp 3.bmp 4.bmp; do
  if [ -f "$work/reference/out/$name" ]; then
    cmp "$work/program/$name" "$work/reference/out/$name" || fail "$name differs from quenbrel-cli's"
  else
    [ ! -e "$work/program/$name" ] || fail "$name written, quenbrel-cli writes none"
  fi
done

xdotool mousemove --window "$form" 500 60 click 1 key alt+F4
status=0
wait "$window_pid" || status=$?
window_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "the window's container and pictures are quenbrel-cli's bytes"
