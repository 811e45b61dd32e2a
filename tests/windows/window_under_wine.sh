#!/usr/bin/env bash
# The cross-built window under Wine, as an operator would use it: a pty pair whose one end
# Wine maps to COM5 and the Linux receiver-sim on the other; upgradetool.exe started with the
# file as its argument; the "Upgrade Event" box closed once the upgrade finished and the
# receiver verified it; then the main window closed, and the program must end with exit 0.
# With --screenshot FILE the receiver is paced like a 115200 baud wire and the main window is
# saved to FILE while its progress bar is under way.
# Every window is found by the program's own process id, never by its title alone.
# Usage: tests/windows/window_under_wine.sh [--screenshot FILE] WINDOWS_BUILD LINUX_BUILD
#   Uses $WINEPREFIX when set (a prefix already made), else a fresh one of its own, and a
#   virtual display of its own when $DISPLAY is not set. LINUX_BUILD must hold receiver-sim,
#   upgradectl and window-grab. Exits 0 when every step went as it should.
set -uo pipefail
screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
  screenshot=$(realpath -m "${2:?--screenshot needs a file}")
  shift 2
fi
windows_build=$(cd "${1:?windows build folder}" && pwd)
linux_build=$(cd "${2:?linux build folder}" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  args=("$windows_build" "$linux_build")
  [ -n "$screenshot" ] && args=(--screenshot "$screenshot" "${args[@]}")
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "${args[@]}"
fi

upgradetool_exe=$windows_build/app/upgradetool.exe
receiver_sim=$linux_build/sim/receiver-sim
window_grab=$linux_build/tests/app/window-grab
for program in "$upgradetool_exe" "$receiver_sim" "$window_grab" "$linux_build/cli/upgradectl"; do
  [ -f "$program" ] || { echo "missing $program" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/upgradetool-wine-window-XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
own_prefix=0
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$scratch/prefix
  own_prefix=1
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wineserver -k >/dev/null 2>&1
  [ "$own_prefix" -eq 1 ] && rm -rf "$WINEPREFIX"
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$scratch"/*.log; do [ -f "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }; done
  exit 1
}

[ "$own_prefix" -eq 1 ] && wineboot -i >/dev/null 2>&1
socat pty,raw,echo=0,link="$scratch/pc" pty,raw,echo=0,link="$scratch/receiver" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$scratch/pc" ] && [ -e "$scratch/receiver" ] && break; sleep 0.1; done
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$(readlink -f "$scratch/pc")" /f >/dev/null 2>&1
# The mapping is made when the wineserver starts again.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

sample=$scratch/sample.rs232
pace=()
if [ -n "$screenshot" ]; then
  # About ten seconds on the paced wire: time to see the bar under way.
  "$linux_build/cli/upgradectl" demo --size 131072 --write-sample "$sample" >/dev/null
  pace=(--pace 115200)
else
  "$linux_build/cli/upgradectl" demo --size 65536 --write-sample "$sample" >/dev/null
fi
timeout 300 "$receiver_sim" "$scratch/receiver" --expect "$sample" --boot-retry 1 -q "${pace[@]}" \
  >"$scratch/receiver.log" 2>&1 &
receiver_pid=$!
pids+=("$receiver_pid")
# shellcheck source=tests/windows/await_exit.sh
. "$(dirname "$0")/await_exit.sh"
# Wine itself, not a wrapper such as timeout: its process id is the one on the window. The
# waits below bound the run; cleanup ends the program when one of them gives up.
UPGRADETOOL_PORTS=COM5 UPGRADETOOL_RECORDS='C:\window-records.sqlite' \
  wine "$upgradetool_exe" "$(winepath -w "$sample" 2>/dev/null)" >"$scratch/upgradetool.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

if [ -n "$screenshot" ]; then
  mkdir -p "$(dirname "$screenshot")"
  # The bar is green (117, 195, 55) while running; 60 pixels of it are 40 % of its cell.
  "$window_grab" --title " UpgradeTool " --pid "$program_pid" --colour 117,195,55 --run 60 --timeout 180 \
    --out "$screenshot" ||
    fail "no main window with its progress bar under way"
  echo "saved $screenshot"
fi

"$window_grab" --title "Upgrade Event" --pid "$program_pid" --close --timeout 240 || fail "no \"Upgrade Event\" box"
wait "$receiver_pid"
receiver_exit=$?
[ "$receiver_exit" -eq 0 ] || fail "the receiver did not verify the upgrade (exit $receiver_exit)"
grep -q "correct" "$scratch/receiver.log" || fail "the receiver did not report a correct upgrade"
echo "the upgrade finished: the receiver verified it and the window said so"

# The main window takes a close request once the box has gone.
"$window_grab" --title "Upgrade Event" --pid "$program_pid" --gone --timeout 60 || fail "the \"Upgrade Event\" box stayed"
"$window_grab" --title " UpgradeTool " --pid "$program_pid" --close --timeout 60 || fail "no main window to close"
await_exit "$program_pid" 120
program_exit=$?
[ "$program_exit" -eq 124 ] && fail "upgradetool.exe still running 120 s after its window was asked to close"
[ "$program_exit" -eq 0 ] || fail "upgradetool.exe ended with exit $program_exit after its window was closed"
echo "upgradetool.exe ended with exit 0 once its window was closed"
