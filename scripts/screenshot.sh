#!/usr/bin/env bash
# Takes a screenshot of Quenbrel under a private Xvfb display.
#   scripts/screenshot.sh [--device-view | --save-dialog] BINARY OUT.png
# Starts Xvfb on a free display, runs BINARY there, waits until its window is mapped and
# painted, captures it with ImageMagick's import, and stops both. xdotool does the clicking:
#   --device-view  opens a grey gradient in slot 1 (typing its path into the open dialog),
#                  captures the window, switches on the preview's device view from its context
#                  menu, captures again, and writes both side by side, the normal view on the left;
#   --save-dialog  picks a BMP for slot 1, presses 合成JVQ StartUpRes and captures the save dialog.
set -euo pipefail
mode=""
case "${1:-}" in
  --device-view | --save-dialog)
    mode=$1
    shift
    ;;
esac
if [ $# -ne 2 ]; then
  echo "usage: $0 [--device-view | --save-dialog] BINARY OUT.png" >&2
  exit 2
fi
binary=$1
out=$2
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
if [ "$mode" = "--save-dialog" ]; then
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
if [ "$mode" != "--device-view" ]; then
  import -window "$window" "$out"
  echo "wrote $out"
  exit 0
fi

# Steps of 1 in every channel across the width: the device keeps only 32 of red and blue and 64
# of green, so its view shows bands and a tint where the picture has none.
picture="$work/gradient.bmp"
convert -size 224x360 gradient:'#303030-#707070' -rotate 90 -type TrueColor BMP3:"$picture"
window_id=$((window))
# btOpen's centre, in the window.
xdotool mousemove --window "$window_id" 80 20 click 1
sleep 1.5
xdotool type --delay 10 "$picture"
xdotool key Return
for _ in $(seq 50); do
  xwininfo -id "$window" 2>/dev/null | grep -q "图片 - $picture" && break
  sleep 0.1
done
if ! xwininfo -id "$window" | grep -q "图片 - $picture"; then
  echo "the gradient did not open in slot 1" >&2
  exit 1
fi
sleep 0.5
import -window "$window" "$work/normal.png"
# The preview's centre; the context menu's one entry is the first below the pointer.
xdotool mousemove --window "$window_id" 403 323 click 3
sleep 0.7
xdotool key Down Return
sleep 0.7
import -window "$window" "$work/device.png"
if cmp -s "$work/normal.png" "$work/device.png"; then
  echo "the device view did not change the preview" >&2
  exit 1
fi
convert "$work/normal.png" "$work/device.png" -background white -splice 8x0 +append \
  -chop 8x0 "$out"
echo "wrote $out"
