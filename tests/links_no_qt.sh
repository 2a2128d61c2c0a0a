#!/bin/sh
# links_no_qt.sh PROGRAM...
# Fails, naming the program and the library, when one of the programs loads a Qt library: the
# command line tool, the benchmarks and the fuzzers are built on the layers without Qt.
set -u
[ $# -gt 0 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
status=0
for program in "$@"; do
  if ! libraries=$(ldd "$program"); then
    echo "$program: ldd failed" >&2
    status=1
    continue
  fi
  qt=$(printf '%s\n' "$libraries" | awk '$1 ~ /^libQt6/ { print $1 }')
  if [ -n "$qt" ]; then
    for library in $qt; do echo "$program links $library"; done
    status=1
  fi
done
exit $status
