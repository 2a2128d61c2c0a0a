#!/usr/bin/env bash
# Builds the libraries that quenbrel-cli.exe links in, for 64-bit Windows with Debian's mingw-w64:
# libpng, libjpeg-turbo and giflib from Debian's source packages and GoogleTest from the sources
# that Debian's googletest package installs, all static, into build/windows-deps/prefix (zlib is
# Debian's libz-mingw-w64-dev). Done once: a prefix built from the same versions by the same
# script is kept.
#
# The source packages come through apt with a list and state of this folder's own
# (build/windows-deps/apt), given to apt by its -o options; no system configuration is read or
# changed beyond the archive keyring. The versions are pinned to ones that download: bookworm's
# security archive lists libpng1.6 1.6.39-2+deb12u6 but does not serve its files, so libpng is
# the 1.6.39-2+deb12u5 that it does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/build/windows-deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64.cmake
jobs=${QUENBREL_JOBS:-$(nproc 2>/dev/null || echo 2)}

sources=(libpng1.6=1.6.39-2+deb12u5 libjpeg-turbo=1:2.1.5-2 giflib=5.2.1-2.5+deb12u1)
googletest_version=$(dpkg-query -W -f='${Version}' googletest)
stamp="${sources[*]} googletest=$googletest_version $(sha256sum "$0" "$toolchain" | cut -c1-16)"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then exit 0; fi

echo "Building the Windows libraries into $prefix"
rm -rf "$prefix" "$deps/build"
mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/apt/parts" \
  "$deps/apt/preferences" "$deps/src" "$deps/build" "$prefix/lib" "$prefix/include"

cat >"$deps/apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_options=(
  -o Dir::Etc::sourcelist="$deps/apt/sources.list" -o Dir::Etc::sourceparts="$deps/apt/parts"
  -o Dir::Etc::preferencesparts="$deps/apt/preferences" -o Dir::State="$deps/apt"
  -o Dir::State::status=/var/lib/dpkg/status -o Dir::Cache="$deps/apt/cache"
  -o APT::Sandbox::User=root -qq
)

cd "$deps/src"
have_all=true
for s in "${sources[@]}"; do
  name=${s%%=*}
  version=${s#*=}
  ls "${name}_${version#*:}.dsc" >/dev/null 2>&1 || have_all=false
done
if ! $have_all; then
  apt-get "${apt_options[@]}" update
  apt-get "${apt_options[@]}" source --download-only "${sources[@]}"
fi
for s in "${sources[@]}"; do
  name=${s%%=*}
  version=${s#*=}
  rm -rf "$name"
  dpkg-source --no-check -x "${name}_${version#*:}.dsc" "$name" >/dev/null
done

cmake_build() {  # cmake_build NAME SOURCE [cmake args...]
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$deps/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
}

zlib=/usr/x86_64-w64-mingw32
cmake_build libpng "$deps/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DZLIB_LIBRARY="$zlib/lib/libz.a" -DZLIB_INCLUDE_DIR="$zlib/include"
cmake_build libjpeg-turbo "$deps/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm

# giflib's own Makefile builds shared libraries and tools; the library is these C files.
mkdir -p "$deps/build/giflib"
giflib_objects=()
for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
  x86_64-w64-mingw32-gcc-posix -O2 -c "$deps/src/giflib/$c.c" -o "$deps/build/giflib/$c.o"
  giflib_objects+=("$deps/build/giflib/$c.o")
done
rm -f "$prefix/lib/libgif.a"
x86_64-w64-mingw32-gcc-ar-posix rcs "$prefix/lib/libgif.a" "${giflib_objects[@]}"
cp "$deps/src/giflib/gif_lib.h" "$prefix/include/"

cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# The licences of what quenbrel-cli.exe links in, for the Windows zip.
licences=$prefix/licences
mkdir -p "$licences"
cp "$deps/src/libpng1.6/LICENSE" "$licences/libpng.txt"
cp "$deps/src/libjpeg-turbo/LICENSE.md" "$licences/libjpeg-turbo.md"
cp "$deps/src/giflib/COPYING" "$licences/giflib.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$licences/zlib.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/gcc-libstdc++-libgcc.txt"

echo "$stamp" >"$prefix/.built"
