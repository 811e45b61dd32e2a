#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs; then makes the
# .deb and checks it carries the programs and depends on the runtime packages.
set -euo pipefail
build="$1"
gui="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
version=$("$prefix/usr/bin/upgradectl" --version)
grep -q "^upgradectl " <<<"$version"
"$prefix/usr/bin/upgradectl" demo --size 4096 >"$prefix/demo.log" 2>&1 || { cat "$prefix/demo.log"; exit 1; }
grep -q 'every block and the whole image verified' "$prefix/demo.log"
"$prefix/usr/bin/receiver-sim" --help >/dev/null
if [ "$gui" = ON ]; then
  test -x "$prefix/usr/bin/upgradetool"
  grep -q '^Exec=upgradetool' "$prefix/usr/share/applications/upgradetool.desktop"
  test -f "$prefix/usr/share/icons/hicolor/scalable/apps/upgradetool.svg"
fi

(cd "$prefix" && cpack --config "$build/CPackConfig.cmake" -B "$prefix/deb" >/dev/null)
deb=$(ls "$prefix"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/upgradectl' <<<"$contents"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libc6*) ;; *) echo "the package names no runtime dependency" >&2; exit 1 ;; esac
if [ "$gui" = ON ]; then
  case "$depends" in *libwx*) ;; *) echo "the package does not depend on the toolkit" >&2; exit 1 ;; esac
fi
echo "1 passed, 0 failed"
