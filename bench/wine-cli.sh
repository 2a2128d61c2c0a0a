#!/usr/bin/env bash
# quenbrel-cli.exe under wine as a program of its own, for quenbrel_job_bench, which runs the CLIs
# it is given directly:
#   quenbrel_job_bench --runs N build/cli/quenbrel-cli bench/wine-cli.sh
# The .exe is $QUENBREL_WINDOWS_CLI (default build/windows/quenbrel-cli.exe) and the wine prefix
# $WINEPREFIX (default build/windows/wine-prefix); start `wineserver -p` first, or every run pays
# for the server's start. A run under wine is not a run on Windows.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine-prefix}
exec wine "${QUENBREL_WINDOWS_CLI:-$root/build/windows/quenbrel-cli.exe}" "$@"
