#!/usr/bin/env bash
# upgradetool.exe started in a prefix where console programs ran just before it, as a station
# PC's day goes: no restart of Wine in between, so the window gets the desktop those programs
# were given. Its main window must come up, and the program must end with exit 0 once that is
# closed. Every window is found by the program's own process id, never by its title alone.
#   With RECEIVER and FILE: started as `upgradetool.exe FILE` with UPGRADETOOL_PORTS=COM5 and
#   the records in their default place (%LOCALAPPDATA%\upgradetool); receiver-sim on RECEIVER,
#   the far end of COM5, must verify FILE and the window must say the upgrade finished.
#   Without them: started bare, as the desktop's shortcut starts it.
# Usage: tests/windows/window_first_start.sh WINDOWS_BUILD LINUX_BUILD [RECEIVER FILE]
#   Needs $WINEPREFIX and $DISPLAY: the prefix and the display the console programs had. Wine
#   makes a session's desktop for its first program, from that program's DISPLAY, and keeps it
#   for every program until the session ends, a few seconds after the last one; a desktop made
#   without a display takes no window. LINUX_BUILD must hold window-grab (and receiver-sim).
set -uo pipefail
windows_build=$(cd "${1:?windows build folder}" && pwd)
linux_build=$(cd "${2:?linux build folder}" && pwd)
receiver=${3:-}
file=${4:-}
: "${WINEPREFIX:?the prefix the console programs used}"
: "${DISPLAY:?the display the console programs had}"

upgradetool_exe=$windows_build/app/upgradetool.exe
window_grab=$linux_build/tests/app/window-grab
receiver_sim=$linux_build/sim/receiver-sim
for program in "$upgradetool_exe" "$window_grab"; do
  [ -f "$program" ] || { echo "missing $program" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/upgradetool-first-start-XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program_pid=""
receiver_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$receiver_pid" ] && kill "$receiver_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$scratch"/*.log; do [ -f "$log" ] && { echo "--- $(basename "$log")"; sed 's/^/    /' "$log"; }; done
  exit 1
}

# shellcheck source=tests/windows/await_exit.sh
. "$(dirname "$0")/await_exit.sh"

arguments=()
if [ -n "$receiver" ]; then
  for needed in "$receiver_sim" "$file"; do
    [ -f "$needed" ] || { echo "missing ${needed:-the file to send}" >&2; exit 2; }
  done
  timeout 300 "$receiver_sim" "$receiver" --expect "$file" --boot-retry 1 -q >"$scratch/receiver.log" 2>&1 &
  receiver_pid=$!
  arguments=("$(winepath -w "$file" 2>/dev/null)")
fi

# Wine itself, not a wrapper such as timeout: its process id is the one on the window. The
# waits below bound the run; cleanup ends the program when one of them gives up.
env -u UPGRADETOOL_RECORDS UPGRADETOOL_PORTS=COM5 wine "$upgradetool_exe" "${arguments[@]}" \
  >"$scratch/upgradetool.log" 2>&1 &
program_pid=$!

"$window_grab" --title " UpgradeTool " --pid "$program_pid" --timeout 180 --out "$scratch/window.png" ||
  fail "no main window came up"
echo "the main window came up"

if [ -n "$receiver" ]; then
  "$window_grab" --title "Upgrade Event" --pid "$program_pid" --close --timeout 240 ||
    fail "no \"Upgrade Event\" box: the file was not sent to the end"
  await_exit "$receiver_pid" 60
  receiver_exit=$?
  receiver_pid=""
  [ "$receiver_exit" -eq 0 ] && grep -q "correct" "$scratch/receiver.log" ||
    fail "the receiver did not verify the upgrade (exit $receiver_exit)"
  echo "the file was sent: the receiver verified it and the window said so"
  "$window_grab" --title "Upgrade Event" --pid "$program_pid" --gone --timeout 60 ||
    fail "the \"Upgrade Event\" box stayed"
fi

"$window_grab" --title " UpgradeTool " --pid "$program_pid" --close --timeout 60 || fail "no main window to close"
await_exit "$program_pid" 120
program_exit=$?
[ "$program_exit" -eq 124 ] && fail "upgradetool.exe still running 120 s after its window was asked to close"
program_pid=""
[ "$program_exit" -eq 0 ] || fail "upgradetool.exe ended with exit $program_exit after its window was closed"
echo "upgradetool.exe ended with exit 0 once its window was closed"
