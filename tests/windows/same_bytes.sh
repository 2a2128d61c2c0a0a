#!/usr/bin/env bash
# Runs every command of quenbrel-cli.exe (under wine) and of the Linux build's quenbrel-cli on the
# same inputs, each in a folder of its own with the same relative paths, and compares what they
# print (standard output, standard error), their exit codes and every file they write, byte for
# byte.
#
#   same_bytes.sh LINUX_CLI WINDOWS_CLI WORK_FOLDER EMULATOR...
set -uo pipefail
linux_cli=$1 windows_cli=$2 work=$3
shift 3
emulator=("$@")
if [ ! -x "$linux_cli" ]; then
  echo "no Linux build of quenbrel-cli at $linux_cli (./dev windows builds it)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/in" "$work/linux" "$work/windows"
cd "$work/in"
# The pictures: four BMPs at the device's size, and PNG (with alpha), JPEG and GIF files.
convert -size 800x480 gradient:red-blue -type TrueColor BMP3:a.bmp
convert -size 800x480 plasma:fractal -seed 1 -type TrueColor BMP3:b.bmp
convert -size 800x480 xc:'#336699' -fill white -draw 'circle 400,240 400,40' BMP3:c.bmp
convert -size 800x480 pattern:checkerboard -type Palette -colors 16 BMP3:d.bmp
convert -size 300x200 gradient:'#ff000080'-'#00ff00ff' p.png
convert -size 640x360 plasma:fractal -seed 2 -quality 90 j.jpg
convert -size 120x90 xc:yellow -fill black -draw 'rectangle 10,10 60,60' g.gif
cd "$work"

commands=(
  "compose a.bmp b.bmp c.bmp d.bmp"
  "compose -o two.dll a.bmp - \"\" d.bmp"
  "compose --fit 240x320 --dither --background '#FFFFFF' -o options.dll p.png j.jpg g.gif -"
  "compose --fill 800x480 -o fill.dll j.jpg p.png"
  "compose --expect 800x480 -o expect.dll a.bmp p.png"
  "compose -o missing.dll nothing.bmp"
  "decompose -d bmp StartUpRes.dll"
  "decompose --png -d png StartUpRes.dll"
  "decompose -d options options.dll"
  "decompose -d nowhere StartUpRes.dll"
  "replace -o replaced.dll StartUpRes.dll 2=p.png 4=-"
  "replace --fit 800x480 StartUpRes.dll 3=j.jpg"
  "info StartUpRes.dll"
  "info --json options.dll"
  "info a.bmp"
  "verify StartUpRes.dll options.dll two.dll"
  "verify --json --expect 800x480 StartUpRes.dll a.bmp"
  "--help"
  "--version"
  "compose"
)

failures=0
for ((i = 0; i < ${#commands[@]}; ++i)); do
  eval "args=(${commands[i]})"
  for side in linux windows; do
    dir=$work/$side/$i
    mkdir -p "$dir" "$dir/bmp" "$dir/png" "$dir/options"
    cp "$work/in/"* "$dir/"
    # Each command after the first works on the first one's container.
    [ "$i" -gt 0 ] && cp "$work/$side/0/StartUpRes.dll" "$work/$side/1/two.dll" \
      "$work/$side/2/options.dll" "$dir/" 2>/dev/null
    if [ "$side" = linux ]; then
      (cd "$dir" && "$linux_cli" "${args[@]}" >"$work/$side/$i.out" 2>"$work/$side/$i.err")
    else
      (cd "$dir" && "${emulator[@]}" "$windows_cli" "${args[@]}" >"$work/$side/$i.out" \
        2>"$work/$side/$i.err")
    fi
    echo $? >"$work/$side/$i.exit"
  done
  if diff -r "$work/linux/$i" "$work/windows/$i" >/dev/null &&
     cmp -s "$work/linux/$i.out" "$work/windows/$i.out" &&
     cmp -s "$work/linux/$i.err" "$work/windows/$i.err" &&
     cmp -s "$work/linux/$i.exit" "$work/windows/$i.exit"; then
    echo "same:    ${commands[i]} (exit $(cat "$work/linux/$i.exit"))"
  else
    echo "DIFFERS: ${commands[i]}"
    diff -r "$work/linux/$i" "$work/windows/$i" | head -5
    for part in out err exit; do
      diff "$work/linux/$i.$part" "$work/windows/$i.$part" | head -10
    done
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
