#!/usr/bin/env bash
# The window's first start on a PC where console runs already wrote the records store in its
# default place (%LOCALAPPDATA%\upgradetool): upgradetool.exe started bare, as the desktop's
# shortcut starts it, must come up with its main window and end with exit 0 when that is
# closed. The window has not run in the prefix before; the rows are the console runs'.
# Usage: tests/windows/window_first_start.sh WINDOWS_BUILD LINUX_BUILD
#   Needs $WINEPREFIX (the prefix the console runs used) and a display ($DISPLAY, else a
#   virtual one of its own). LINUX_BUILD must hold window-grab. Exits 0 when the window came
#   up and closed cleanly.
set -uo pipefail
windows_build=$(cd "${1:?windows build folder}" && pwd)
linux_build=$(cd "${2:?linux build folder}" && pwd)
: "${WINEPREFIX:?the prefix the console runs used}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$windows_build" "$linux_build"
fi

upgradetool_exe=$windows_build/app/upgradetool.exe
window_grab=$linux_build/tests/app/window-grab
for program in "$upgradetool_exe" "$window_grab"; do
  [ -f "$program" ] || { echo "missing $program" >&2; exit 2; }
done

log=$(mktemp /tmp/upgradetool-first-start-XXXXXX.log)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  rm -f "$log"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  sed 's/^/    /' "$log"
  exit 1
}

# Whatever the console runs left running (a desktop made without a display among it) goes
# first: the window program starts with a wineserver of its own on this display.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

UPGRADETOOL_PORTS=COM5 timeout 300 wine "$upgradetool_exe" >"$log" 2>&1 &
program_pid=$!
"$window_grab" --title " UpgradeTool " --close --timeout 180 || fail "no main window came up"
wait "$program_pid"
program_exit=$?
program_pid=""
[ "$program_exit" -eq 0 ] || fail "upgradetool.exe ended with exit $program_exit after its window was closed"
echo "upgradetool.exe came up on its first start and ended with exit 0 once its window was closed"
