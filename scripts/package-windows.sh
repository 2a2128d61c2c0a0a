#!/usr/bin/env bash
# Packs the Windows program: build/windows/quenbrel-cli.exe, stripped, checked to import only
# what every Windows has, and build/windows/quenbrel-windows.zip with it, the README for Windows
# users and the licences of what is linked in.
#
#   package-windows.sh BUILT_EXE OUT_FOLDER LICENCE_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
built=$1 out=$2 licences=$3

exe=$out/quenbrel-cli.exe
x86_64-w64-mingw32-strip -o "$exe" "$built"
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
echo "quenbrel-cli.exe: $(stat -c %s "$exe") bytes, imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll | ucrtbase.dll) ;;
    *)
      echo "quenbrel-cli.exe imports $dll, which not every Windows has" >&2
      exit 1
      ;;
  esac
done

stage=$out/zip
rm -rf "$stage" "$out/quenbrel-windows.zip"
mkdir -p "$stage/licences"
cp "$exe" "$stage/"
# Notepad and every editor read it: UTF-8 with a byte order mark, CRLF line ends.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$root/docs/windows-README.txt"; } >"$stage/README.txt"
for licence in "$licences"/*; do
  sed 's/$/\r/' "$licence" >"$stage/licences/$(basename "${licence%.*}").txt"
done
(cd "$stage" && cmake -E tar cf "$out/quenbrel-windows.zip" --format=zip -- *)
rm -rf "$stage"
echo "$out/quenbrel-windows.zip"
