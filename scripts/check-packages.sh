#!/usr/bin/env bash
# Checks the Debian packages that `./dev package` builds, without installing them:
#   scripts/check-packages.sh [FOLDER]      (default: build/packages)
# - lintian finds no error and no warning in either package;
# - the menu entry passes desktop-file-validate, the AppStream metadata
#   appstreamcli validate --no-net;
# - each package holds what it must: the program, its manual page (without groff warnings),
#   the icons at their sizes, the documents; the window depends on the packages no library link
#   shows; every version (package, --version, changelog, AppStream release) is the same;
# - the unpacked programs run: quenbrel-cli --version, and the window starts and stays up.
set -euo pipefail
folder=${1:-build/packages}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

one_package() {  # one_package NAME: the one .deb of that package in the folder
  local found=("$folder/$1"_*.deb)
  if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
    echo "expected exactly one $1_*.deb in $folder" >&2
    exit 1
  fi
  echo "${found[0]}"
}
window_deb=$(one_package quenbrel)
cli_deb=$(one_package quenbrel-cli)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$window_deb" "$work/window"
dpkg-deb -x "$cli_deb" "$work/cli"
version=$(dpkg-deb -f "$window_deb" Version)

echo "== lintian"
if lintian --fail-on error,warning --info "$window_deb" "$cli_deb"; then
  pass "lintian: no error or warning"
else
  fail "lintian"
fi

echo "== menu entry and AppStream metadata"
desktop="$work/window/usr/share/applications/quenbrel.desktop"
if desktop-file-validate "$desktop"; then pass "desktop-file-validate"; else fail "desktop-file-validate"; fi
metainfo=("$work"/window/usr/share/metainfo/*.metainfo.xml)
if appstreamcli validate --no-net "${metainfo[@]}"; then
  pass "appstreamcli validate --no-net"
else
  fail "appstreamcli validate"
fi

echo "== contents"
expect_file() {  # expect_file PATH
  if [ -f "$1" ]; then pass "${1#"$work"/}"; else fail "missing ${1#"$work"/}"; fi
}
expect_file "$work/window/usr/bin/quenbrel"
expect_file "$work/cli/usr/bin/quenbrel-cli"
for package in window:quenbrel cli:quenbrel-cli; do
  root="$work/${package%%:*}"
  name=${package#*:}
  expect_file "$root/usr/share/doc/$name/copyright"
  expect_file "$root/usr/share/doc/$name/changelog.gz"
  page="$root/usr/share/man/man1/$name.1.gz"
  expect_file "$page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  if [ -z "$warnings" ]; then pass "$name.1 formats cleanly"; else fail "$name.1: $warnings"; fi
done
for size in 16 22 24 32 48 64 128 256; do
  icon="$work/window/usr/share/icons/hicolor/${size}x${size}/apps/quenbrel.png"
  if [ "$(identify -format '%m %wx%h' "$icon" 2>/dev/null)" = "PNG ${size}x${size}" ]; then
    pass "icon ${size}x${size}"
  else
    fail "icon ${size}x${size} missing or of another size"
  fi
done
grep -q '^Exec=quenbrel$' "$desktop" || fail "the menu entry does not start quenbrel"
grep -q '^Icon=quenbrel$' "$desktop" || fail "the menu entry does not name the icon"
depends=$(dpkg-deb -f "$window_deb" Depends)
for needed in qt6-translations-l10n fonts-wqy-microhei qt6-qpa-plugins libqt6widgets6; do
  if [[ ", $depends," == *", $needed"[\ ,]* ]]; then
    pass "quenbrel depends on $needed"
  else
    fail "quenbrel does not depend on $needed: $depends"
  fi
done

echo "== versions"
changelog_version=$(zcat "$work/window/usr/share/doc/quenbrel/changelog.gz" |
  sed -n '1s/^quenbrel (\([^)]*\)).*/\1/p')
release_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "${metainfo[@]}")
cli_version=$("$work/cli/usr/bin/quenbrel-cli" --version)
[ "$(dpkg-deb -f "$cli_deb" Version)" = "$version" ] || fail "the packages' versions differ"
[ "$changelog_version" = "$version" ] || fail "changelog $changelog_version, package $version"
[ "$release_version" = "$version" ] || fail "AppStream release $release_version, package $version"
[ "$cli_version" = "quenbrel-cli $version" ] || fail "--version prints \"$cli_version\""
pass "version $version everywhere"

echo "== the window starts"
runtime="$work/runtime"
mkdir -m 700 "$runtime"
status=0
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen timeout 3 "$work/window/usr/bin/quenbrel" \
  >"$work/window.log" 2>&1 || status=$?
if [ "$status" -eq 124 ]; then
  pass "quenbrel ran until stopped"
else
  fail "quenbrel ended with status $status: $(cat "$work/window.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "all package checks passed"
