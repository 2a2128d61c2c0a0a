#!/usr/bin/env bash
# Installs the Debian packages that the Windows build (./dev windows) needs beyond
# scripts/install-deps.sh: the mingw-w64 compilers of the POSIX thread model, zlib for them, nasm
# for libjpeg-turbo's SIMD code, wine to run the tests, and GoogleTest's sources. Only what is
# missing is installed.
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm wine wine64 googletest dpkg-dev)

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
