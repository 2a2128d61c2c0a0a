#!/usr/bin/env bash
# Runs a command on an Xvfb display of its own, as xvfb-run does, but with the display number
# chosen by Xvfb itself (-displayfd): tests started at the same time never pick the same one, as
# two `xvfb-run -a` can, the second Xvfb then failing to start.
#
#   on_xvfb.sh COMMAND [ARGS...]
set -uo pipefail
told=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$told" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$told"' EXIT
# Xvfb writes the number, then a newline, once it takes connections.
for _ in $(seq 200); do
  [ "$(wc -l <"$told")" -ge 1 ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n 1 "$told")
if [ -z "$display" ]; then
  echo "on_xvfb.sh: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
