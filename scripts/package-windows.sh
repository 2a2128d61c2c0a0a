#!/usr/bin/env bash
# Packs the Windows programs: build/windows/quenbrel-cli.exe and quenbrel.exe (the window),
# stripped, each checked to import only what every Windows has, and build/windows/quenbrel-windows.zip
# with them, the README for Windows users and the licences of what is linked in.
#
#   package-windows.sh BUILT_CLI_EXE BUILT_WINDOW_EXE OUT_FOLDER LICENCE_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
built_cli=$1 built_window=$2 out=$3 licences=$4

# strip_and_check BUILT OUT SYSTEM_DLL...: the command line needs the kernel and the C runtime;
# the window also the system's user interface DLLs, which every Windows has as well.
strip_and_check() {
  local built=$1 exe=$2
  shift 2
  x86_64-w64-mingw32-strip -o "$exe" "$built"
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  echo "$(basename "$exe"): $(stat -c %s "$exe") bytes, imports: $(echo $imports)"
  for dll in $imports; do
    case " $* " in
      *" ${dll,,} "*) ;;
      *)
        case "${dll,,}" in
          api-ms-win-crt-*.dll) ;;
          *)
            echo "$(basename "$exe") imports $dll, which not every Windows has" >&2
            exit 1
            ;;
        esac
        ;;
    esac
  done
}
strip_and_check "$built_cli" "$out/quenbrel-cli.exe" kernel32.dll msvcrt.dll ucrtbase.dll
strip_and_check "$built_window" "$out/quenbrel.exe" kernel32.dll msvcrt.dll ucrtbase.dll \
  user32.dll gdi32.dll comctl32.dll ole32.dll shell32.dll

stage=$out/zip
rm -rf "$stage" "$out/quenbrel-windows.zip"
mkdir -p "$stage/licences"
cp "$out/quenbrel-cli.exe" "$out/quenbrel.exe" "$stage/"
# Notepad and every editor read it: UTF-8 with a byte order mark, CRLF line ends.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$root/docs/windows-README.txt"; } >"$stage/README.txt"
for licence in "$licences"/*; do
  sed 's/$/\r/' "$licence" >"$stage/licences/$(basename "${licence%.*}").txt"
done
(cd "$stage" && cmake -E tar cf "$out/quenbrel-windows.zip" --format=zip -- *)
rm -rf "$stage"
echo "$out/quenbrel-windows.zip"
