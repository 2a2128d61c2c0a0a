#!/usr/bin/env bash
# Takes a screenshot of Quenbrel's window under a private Xvfb display.
#   scripts/screenshot.sh BINARY OUT.png
# Starts Xvfb on a free display, runs BINARY there, waits until its window is mapped and
# painted, captures the window with ImageMagick's import, and stops both.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BINARY OUT.png" >&2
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

# The window is there once xwininfo finds it mapped under its caption; give it a moment to paint.
window=""
for _ in $(seq 100); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "$binary exited early:" >&2
    cat "$work/app.log" >&2
    exit 1
  fi
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Quenbrel": \("/ { print $1; exit }')
  if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable'; then
    break
  fi
  window=""
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window named Quenbrel appeared" >&2
  exit 1
fi
sleep 1
import -window "$window" "$out"
echo "wrote $out"
