#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quenbrel need, and the npm
# packages of the page's tests (tests/web/package-lock.json).
# Only what is missing is installed; a machine that has everything is left alone.
#
#   install-deps.sh [--windows]
# --windows adds what the Windows build (./dev windows) needs: the mingw-w64 compilers of the
# POSIX thread model, zlib for them, nasm for libjpeg-turbo's SIMD code, wine to run the tests and
# GoogleTest's sources.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-wqy-microhei qt6-translations-l10n qt6-qpa-plugins
  xvfb xauth imagemagick x11-utils xdotool
  dpkg-dev lintian desktop-file-utils appstream man-db
  emscripten chromium
)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm wine wine64 googletest)
fi
# The page's tests run under node with npm; a node that brings its own npm needs no second one.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page's test driver, exactly as its lock file pins it, again only when that changed.
web_tests="$(dirname "$0")/../tests/web"
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.quenbrel-lock"; then
  echo "Installing the npm packages of tests/web"
  (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$web_tests/package-lock.json" "$web_tests/node_modules/.quenbrel-lock"
fi
