#!/usr/bin/env bash
# The Windows build under Wine, in a fresh Wine prefix of its own:
#  1. the cross-built test programs (ctest in the Windows build folder, through wine);
#  2. a pseudo-terminal pair whose one end Wine maps to COM5, with the Linux receiver-sim on
#     the other: upgradectl.exe lists COM5 and sends a file to a verified upgrade, with the
#     blocks asked for in order and at random, and meets a receiver that reports failure.
# Usage: tests/windows/run_under_wine.sh WINDOWS_BUILD LINUX_BUILD
#   WINDOWS_BUILD holds the cross build (scripts/windows); LINUX_BUILD holds receiver-sim
#   and upgradectl for Linux. Exits non-zero when any check fails.
set -uo pipefail
windows_build=$(cd "${1:?windows build folder}" && pwd)
linux_build=$(cd "${2:?linux build folder}" && pwd)
upgradectl_exe=$windows_build/cli/upgradectl.exe
receiver_sim=$linux_build/sim/receiver-sim
for program in "$upgradectl_exe" "$receiver_sim" "$linux_build/cli/upgradectl"; do
  [ -x "$program" ] || [ -f "$program" ] || { echo "missing $program" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/upgradetool-wine-XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
socat_pid=""
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
check() {  # check NAME CONDITION-RESULT(0/1) DETAILS-FILE...
  local name=$1 ok=$2; shift 2
  if [ "$ok" -eq 0 ]; then
    echo "PASS  $name"
  else
    echo "FAIL  $name"; failures=$((failures + 1))
    for f in "$@"; do [ -f "$f" ] && sed 's/^/      /' "$f"; done
  fi
}

wineboot -i >/dev/null 2>&1

echo "--- the cross-built test programs"
ctest --test-dir "$windows_build" --output-on-failure --timeout 600 >"$scratch/ctest.log" 2>&1
check "cross-built test programs (ctest under wine)" $? "$scratch/ctest.log"
grep -E "tests passed|Total Test time" "$scratch/ctest.log" | sed 's/^/      /'

echo "--- upgradectl.exe on COM5, receiver-sim on the far end"
socat pty,raw,echo=0,link="$scratch/pc" pty,raw,echo=0,link="$scratch/receiver" >/dev/null 2>&1 &
socat_pid=$!
for _ in $(seq 100); do [ -e "$scratch/pc" ] && [ -e "$scratch/receiver" ] && break; sleep 0.1; done
pty=$(readlink -f "$scratch/pc")
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$pty" /f >/dev/null 2>&1
# The mapping is made when the wineserver starts again.
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

timeout 120 wine "$upgradectl_exe" ports >"$scratch/ports.log" 2>&1
grep -qw COM5 "$scratch/ports.log"
check "upgradectl.exe ports lists COM5" $? "$scratch/ports.log"

sample=$scratch/sample.rs232
"$linux_build/cli/upgradectl" demo --size 65536 --write-sample "$sample" >/dev/null
sample_windows=$(winepath -w "$sample" 2>/dev/null)

# send CASE EXPECTED-EXIT EXPECTED-TEXT [receiver-sim options...]: the receiver always
# verifies what it received (its exit 0), whatever result it then reports.
send() {
  local name=$1 want_exit=$2 want_text=$3; shift 3
  local log=$scratch/$name
  timeout 300 "$receiver_sim" "$scratch/receiver" --expect "$sample" --power-cycles 1 --boot-retry 0.5 -q "$@" \
    >"$log.sim" 2>&1 &
  local sim_pid=$!
  timeout 300 wine "$upgradectl_exe" send --port COM5 --no-records --timeout 240 "$sample_windows" >"$log.out" 2>&1
  local got_exit=$?
  wait "$sim_pid"
  local sim_exit=$?
  [ "$got_exit" -eq "$want_exit" ] && grep -q "$want_text" "$log.out" && [ "$sim_exit" -eq 0 ]
  check "send $name (upgradectl.exe exit $got_exit, receiver-sim exit $sim_exit)" $? "$log.out" "$log.sim"
}
send "in order" 0 "COM5: ok"
send "random block order" 0 "COM5: ok" --order random
send "to a failing receiver" 1 'COM5: FAILED, the receiver reported "Upgrade Failure!"' --result fail

echo "--- $failures failed"
[ "$failures" -eq 0 ]
