#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs; then makes the
# .deb and checks it carries the programs and depends on the runtime packages.
set -euo pipefail
build="$1"
gui="$2"
prefix=$(mktemp -d)
trap 'chmod -R u+w "$prefix" 2>/dev/null; rm -rf "$prefix"' EXIT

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

# The station service's unit as installed names the installed program, and systemd finds
# nothing wrong in it where systemd-analyze runs.
unit="$prefix/usr/lib/systemd/system/upgradetool-station@.service"
grep -q "^ExecStart=$prefix/usr/bin/upgradectl station --job /etc/upgradetool/%i.toml\$" "$unit"
grep -q '^Type=notify$' "$unit"
grep -q '^m upgradetool dialout$' "$prefix/usr/lib/sysusers.d/upgradetool.conf"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$prefix/usr/lib/systemd/system/upgradetool-station@line4.service"
fi

# An installed copy packages a key for a normal user: the program folder is read-only, so
# the working files go to the user's data folder, config.txt is found there and the
# converter in <prefix>/libexec/upgradetool. That folder is found from the program's own,
# whichever of the three ways it was started: full path, bare name in its folder, PATH.
mkdir -p "$prefix/usr/libexec/upgradetool"
cat >"$prefix/usr/libexec/upgradetool/block2" <<'CONVERTER'
#!/bin/sh
{ printf 'converted:'; cat key.bin; } >block2.txt
CONVERTER
chmod 755 "$prefix/usr/libexec/upgradetool/block2"
user="$prefix/user"
mkdir -p "$user/data/upgradetool" "$user/keys"
printf 'INSTMK INSTMODEL third FA1F0000\n' >"$user/data/upgradetool/config.txt"
printf 'secret key bytes' >"$user/keys/key.bin"
chmod 755 "$prefix"
chmod -R a-w "$prefix/usr"
as_user=()
if [ "$(id -u)" = 0 ]; then
  # Root writes anywhere: the installed copy runs as an ordinary user instead.
  chown -R 65534:65534 "$user"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
installed() {
  local path="$1" dir="$2"; shift 2
  (cd "$dir" && "${as_user[@]}" env -i HOME="$user" XDG_DATA_HOME="$user/data" PATH="$path" "$@")
}
for way in full bare path; do
  rm -f "$user/keys/key.rs232"
  case $way in
    full) installed /usr/bin:/bin "$user" "$prefix/usr/bin/upgradectl" package "$user/keys/key.bin" ;;
    bare) installed /usr/bin:/bin "$prefix/usr/bin" bash -c 'exec -a upgradectl ./upgradectl package "$0"' "$user/keys/key.bin" ;;
    path) installed "$prefix/usr/bin:/usr/bin:/bin" "$user" upgradectl package "$user/keys/key.bin" ;;
  esac >"$prefix/package.log" 2>&1 || { echo "installed copy started by $way name cannot package:"; cat "$prefix/package.log"; exit 1; }
  grep -q 'converted:secret key bytes' "$user/keys/key.rs232"
  grep -q 'INSTMK' "$user/keys/key.rs232"
done
test -f "$user/data/upgradetool/key.bin"
test ! -e "$prefix/usr/bin/key.bin"

(cd "$prefix" && cpack --config "$build/CPackConfig.cmake" -B "$prefix/deb" >/dev/null)
deb=$(ls "$prefix"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/upgradectl' <<<"$contents"
grep -q './usr/lib/systemd/system/upgradetool-station@.service' <<<"$contents"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/upgradetool-station@.service |
  grep -q '^ExecStart=/usr/bin/upgradectl station --job /etc/upgradetool/%i.toml$'
dpkg-deb -I "$deb" postinst | grep -q 'systemd-sysusers upgradetool.conf'
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libc6*) ;; *) echo "the package names no runtime dependency" >&2; exit 1 ;; esac
if [ "$gui" = ON ]; then
  case "$depends" in *libwx*) ;; *) echo "the package does not depend on the toolkit" >&2; exit 1 ;; esac
fi
echo "1 passed, 0 failed"
