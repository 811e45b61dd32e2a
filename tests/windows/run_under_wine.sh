#!/usr/bin/env bash
# The Windows build under Wine, in a fresh Wine prefix of its own:
#  1. the cross-built test programs (ctest in the Windows build folder, through wine);
#  2. a pseudo-terminal pair whose one end Wine maps to COM5, with the Linux receiver-sim on
#     the other: upgradectl.exe lists COM5 and sends a file to a verified upgrade, with the
#     blocks asked for in order and at random, and meets a receiver that reports failure, each
#     recorded in the default store (%LOCALAPPDATA%\upgradetool), and right after them, with
#     the window in the cross build, the window's first start with a file on COM5 sends it and
#     closes cleanly (window_first_start.sh); it
#     records an attempt from a folder not named in ASCII and lists it; it sends over a TCP
#     port (Winsock); it writes and checks a station job, and its station serves the job's
#     two units one after the other; Ctrl-C ends a send;
#     the pty pulled away mid-transfer is a lost port; its forwarder sends rows to a
#     PostgreSQL server on this machine over TLS only (tests/central/test_central_wine.cpp);
#  3. with the window in the cross build (scripts/windows --window), on a virtual display: the
#     window started bare comes up and closes cleanly (window_first_start.sh); started where
#     no window can be made it ends with its reason, not a crash; window_under_wine.sh:
#     upgradetool.exe upgrades the receiver on COM5; and the installer.
# Every Wine program here runs on one display, a virtual one of its own unless $DISPLAY is set,
# as a PC's console programs and its window share one desktop: Wine makes a session's desktop
# for its first program, from that program's DISPLAY, and keeps it for every later one until
# the session ends; one made without a display takes no window.
# Usage: tests/windows/run_under_wine.sh WINDOWS_BUILD LINUX_BUILD
#   WINDOWS_BUILD holds the cross build (scripts/windows); LINUX_BUILD holds receiver-sim
#   and upgradectl for Linux. Exits non-zero when any check fails.
set -uo pipefail
windows_build=$(cd "${1:?windows build folder}" && pwd)
linux_build=$(cd "${2:?linux build folder}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$windows_build" "$linux_build"
fi
upgradectl_exe=$windows_build/cli/upgradectl.exe
receiver_sim=$linux_build/sim/receiver-sim
for program in "$upgradectl_exe" "$receiver_sim" "$linux_build/cli/upgradectl"; do
  [ -x "$program" ] || [ -f "$program" ] || { echo "missing $program" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/upgradetool-wine-XXXXXX)
# Wine turns arguments and file names into Windows text by the locale's character set.
export LC_ALL=C.UTF-8
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
socat_pid=""
tcp_pid=""
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
  [ -n "$tcp_pid" ] && kill "$tcp_pid" 2>/dev/null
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
# A program that crashes ends with Wine's report on its standard error instead of waiting in
# a crash dialog until its time-out.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

window_built=0
if [ -f "$windows_build/app/upgradetool.exe" ]; then
  window_built=1
  cmake --build "$linux_build" --target window-grab >"$scratch/window-grab.log" 2>&1
  check "window-grab built" $? "$scratch/window-grab.log"
fi

echo "--- the cross-built test programs"
ctest --test-dir "$windows_build" --output-on-failure --timeout 600 >"$scratch/ctest.log" 2>&1
check "cross-built test programs (ctest under wine)" $? "$scratch/ctest.log"
grep -E "tests passed|Total Test time" "$scratch/ctest.log" | sed 's/^/      /'

# A fresh pty pair whose one end is COM5 and the other $scratch/receiver. The mapping is made
# when the wineserver starts again.
map_com5() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
  rm -f "$scratch/pc" "$scratch/receiver"
  socat pty,raw,echo=0,link="$scratch/pc" pty,raw,echo=0,link="$scratch/receiver" >/dev/null 2>&1 &
  socat_pid=$!
  for _ in $(seq 100); do [ -e "$scratch/pc" ] && [ -e "$scratch/receiver" ] && break; sleep 0.1; done
  wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$(readlink -f "$scratch/pc")" /f >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
}

echo "--- upgradectl.exe on COM5, receiver-sim on the far end"
map_com5

timeout 120 wine "$upgradectl_exe" ports >"$scratch/ports.log" 2>&1
grep -qw COM5 "$scratch/ports.log"
check "upgradectl.exe ports lists COM5" $? "$scratch/ports.log"

sample=$scratch/sample.rs232
"$linux_build/cli/upgradectl" demo --size 65536 --write-sample "$sample" >/dev/null
sample_windows=$(winepath -w "$sample" 2>/dev/null)

# send CASE EXPECTED-EXIT EXPECTED-TEXT [receiver-sim options...]: the receiver always
# verifies what it received (its exit 0), whatever result it then reports. SEND_PORT and
# SEND_RECORDS choose the port (COM5) and the records option (--no-records; set and empty:
# none, so the default store).
send() {
  local name=$1 want_exit=$2 want_text=$3; shift 3
  local log=$scratch/$name receiver=${SEND_RECEIVER:-$scratch/receiver}
  timeout 300 "$receiver_sim" "$receiver" --expect "$sample" --power-cycles 1 --boot-retry 0.5 -q "$@" \
    >"$log.sim" 2>&1 &
  local sim_pid=$!
  # shellcheck disable=SC2086  # SEND_RECORDS is one option or an option and its value
  timeout 300 wine "$upgradectl_exe" send --port "${SEND_PORT:-COM5}" ${SEND_RECORDS---no-records} --timeout 240 \
    "$sample_windows" >"$log.out" 2>&1
  local got_exit=$?
  wait "$sim_pid"
  local sim_exit=$?
  [ "$got_exit" -eq "$want_exit" ] && grep -q "$want_text" "$log.out" && [ "$sim_exit" -eq 0 ]
  check "send $name (upgradectl.exe exit $got_exit, receiver-sim exit $sim_exit)" $? "$log.out" "$log.sim"
}
# These three are recorded where a station PC's console runs record them by default: the
# window's first start below finds their rows there.
SEND_RECORDS= send "in order" 0 "COM5: ok"
SEND_RECORDS= send "random block order" 0 "COM5: ok" --order random
SEND_RECORDS= send "to a failing receiver" 1 'COM5: FAILED, the receiver reported "Upgrade Failure!"' --result fail
# A station PC's first day: the window, never started here before, is started with a file on
# COM5 while the session those sends ran in still lasts.
window_ok_rows=0
if [ "$window_built" -eq 1 ]; then
  "$(dirname "$0")/window_first_start.sh" "$windows_build" "$linux_build" "$scratch/receiver" "$sample" \
    >"$scratch/first-start.log" 2>&1
  check "upgradetool.exe FILE's first start, right after the console sends, sends FILE and closes cleanly" $? \
    "$scratch/first-start.log"
  window_ok_rows=1
fi
timeout 120 wine "$upgradectl_exe" records >"$scratch/default-store.log" 2>&1
[ "$(grep -cE "COM5 +ok" "$scratch/default-store.log")" -eq $((2 + window_ok_rows)) ] &&
  [ "$(grep -cE "COM5 +failed" "$scratch/default-store.log")" -eq 1 ] &&
  [ -f "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/upgradetool/records.sqlite" ]
check "the three sends (and the window's upgrade) are in the default store, %LOCALAPPDATA%\\upgradetool" $? \
  "$scratch/default-store.log"

# A file in a folder whose name is not ASCII, recorded: the store is SQLite built for Windows;
# the table shows the path's backslashes as they are, the CSV the whole path exactly.
mkdir -p "$scratch/升级 Prüfung"
cp "$sample" "$scratch/升级 Prüfung/sample.rs232"
sample_windows_ascii=$sample_windows
sample_windows=$(winepath -w "$scratch/升级 Prüfung/sample.rs232" 2>/dev/null)
store_windows='C:\records.sqlite'
SEND_RECORDS="--records $store_windows" send "from a folder not named in ASCII, recorded" 0 "COM5: ok"
timeout 120 wine "$upgradectl_exe" records --records "$store_windows" >"$scratch/records.log" 2>&1
timeout 120 wine "$upgradectl_exe" records --records "$store_windows" --csv >>"$scratch/records.log" 2>&1
grep -E "COM5 +ok" "$scratch/records.log" | grep -qF "${sample_windows_ascii%\\*}\\" &&
  grep -qF ",$sample_windows," "$scratch/records.log"
check "upgradectl.exe records lists the attempt, path and all" $? "$scratch/records.log"
sample_windows=$sample_windows_ascii

echo "--- upgradectl.exe over TCP (socket://), receiver-sim behind socat"
tcp_port=$((20000 + RANDOM % 20000))
# socat opens the pty first, so the receiver can start on it before the program connects.
socat pty,raw,echo=0,link="$scratch/tcp-receiver" tcp-listen:$tcp_port,bind=127.0.0.1,reuseaddr >/dev/null 2>&1 &
tcp_pid=$!
for _ in $(seq 100); do [ -e "$scratch/tcp-receiver" ] && break; sleep 0.1; done
SEND_PORT=socket://127.0.0.1:$tcp_port SEND_RECEIVER=$scratch/tcp-receiver \
  send "over TCP" 0 "socket://127.0.0.1:$tcp_port: ok"

echo "--- upgradectl.exe station from a job: two units one after another on COM5"
# The job is written and read by the Windows build: its file by a path relative to the job's
# folder, hashed on Windows as on Linux.
job_windows=$(winepath -w "$scratch/station.toml" 2>/dev/null)
timeout 120 wine "$upgradectl_exe" job new "$job_windows" --file "$sample_windows" --name "COM5 job" \
  --port "slot 1=COM5" >"$scratch/job.out" 2>&1 &&
  grep -q '^file = "sample.rs232"' "$scratch/station.toml" &&
  timeout 120 wine "$upgradectl_exe" job check "$job_windows" >>"$scratch/job.out" 2>&1
check "upgradectl.exe writes a job and finds it can run" $? "$scratch/job.out"
# Each unit is a receiver run of its own, a quiet gap longer than the station's re-arming
# time (about 6 s) between them, as when an operator swaps units.
(for unit in 1 2; do
   timeout 120 "$receiver_sim" "$scratch/receiver" --expect "$sample" --boot-retry 0.5 -q || echo "unit $unit not correct"
   [ "$unit" -eq 1 ] && sleep 8
 done) >"$scratch/station.sim" 2>&1 &
units_pid=$!
timeout 300 wine "$upgradectl_exe" station --job "$job_windows" --units 2 --records 'C:\station.sqlite' \
  >"$scratch/station.out" 2>&1
got_exit=$?
wait "$units_pid"
[ "$got_exit" -eq 0 ] && grep -q "totals: OK 2, failed 0" "$scratch/station.out" &&
  ! grep -q "not correct" "$scratch/station.sim"
check "the station serves both units and counts them (exit $got_exit)" $? "$scratch/station.out" "$scratch/station.sim"

echo "--- Ctrl-C, and the port pulled away"
timeout 120 wine "$upgradectl_exe" send --port COM5 --no-records --timeout 240 "$sample_windows" \
  >"$scratch/interrupt.out" 2>&1 &
wine_pid=$!
# Interrupted once the line is waiting for the receiver.
for _ in $(seq 300); do grep -qs "waiting for the receiver" "$scratch/interrupt.out" && break; sleep 0.1; done
kill -INT "$wine_pid"
wait "$wine_pid"
got_exit=$?
[ "$got_exit" -eq 130 ] && grep -q "COM5: FAILED, interrupted" "$scratch/interrupt.out"
check "Ctrl-C ends a send (exit $got_exit)" $? "$scratch/interrupt.out"

big=$scratch/big.rs232
"$linux_build/cli/upgradectl" demo --size 400000 --write-sample "$big" >/dev/null
timeout 300 "$receiver_sim" "$scratch/receiver" --expect "$big" --pace 115200 --boot-retry 0.5 -q \
  >"$scratch/lost.sim" 2>&1 &
timeout 300 wine "$upgradectl_exe" send --port COM5 --no-records --timeout 240 "$(winepath -w "$big" 2>/dev/null)" \
  >"$scratch/lost.out" 2>&1 &
wine_pid=$!
for _ in $(seq 600); do grep -qs ": sending" "$scratch/lost.out" && break; sleep 0.1; done
kill "$socat_pid"
wait "$wine_pid"
got_exit=$?
[ "$got_exit" -eq 1 ] && grep -q "COM5: FAILED, port lost" "$scratch/lost.out"
check "a pty pulled away mid-transfer is a lost port (exit $got_exit)" $? "$scratch/lost.out"

echo "--- forwarding to a PostgreSQL server here, over TLS only"
# central_under_wine (a Linux test program) starts the server and runs the Windows forwarder
# and upgradectl.exe records --central against it in this prefix.
cmake --build "$linux_build" --target central_under_wine >"$scratch/central.log" 2>&1 &&
  UPGRADETOOL_WINDOWS_BUILD=$windows_build timeout 900 "$linux_build/tests/central/central_under_wine" \
    >>"$scratch/central.log" 2>&1
check "upgradectl.exe's forwarder: verify-full, a wrong authority, pgpass.conf, a client certificate" $? \
  "$scratch/central.log"

if [ "$window_built" -eq 1 ]; then
  echo "--- the window: upgradetool.exe on COM5"
  map_com5
  "$(dirname "$0")/window_first_start.sh" "$windows_build" "$linux_build" >"$scratch/bare-start.log" 2>&1
  check "upgradetool.exe started bare over the console runs' records comes up and closes cleanly" $? \
    "$scratch/bare-start.log"

  # No display for Wine's desktop: every window the program asks for is refused.
  wineserver -k >/dev/null 2>&1
  env -u DISPLAY UPGRADETOOL_PORTS=COM5 timeout 120 wine "$windows_build/app/upgradetool.exe" \
    >"$scratch/no-window.log" 2>&1
  got_exit=$?
  [ "$got_exit" -ne 0 ] && [ "$got_exit" -ne 124 ] && grep -q "upgradetool: cannot open the window" "$scratch/no-window.log" &&
    ! grep -q "Unhandled" "$scratch/no-window.log"
  check "upgradetool.exe where no window can be made ends with its reason, not a crash (exit $got_exit)" $? \
    "$scratch/no-window.log"

  # The desktop made without a display above goes with its session.
  wineserver -k >/dev/null 2>&1
  "$(dirname "$0")/window_under_wine.sh" "$windows_build" "$linux_build" >"$scratch/window.log" 2>&1
  check "upgradetool.exe upgrades the receiver on COM5 and ends when closed" $? "$scratch/window.log"
  wineserver -k >/dev/null 2>&1
fi

installer=$(ls "$windows_build"/upgradetool-*-win64.exe 2>/dev/null | head -n 1)
if [ -n "$installer" ]; then
  echo "--- the installer, run silently"
  map_com5
  timeout 300 wine "$installer" /S >"$scratch/installer.log" 2>&1
  installed=$WINEPREFIX/drive_c/Program\ Files/UpgradeTool
  timeout 120 wine 'C:\Program Files\UpgradeTool\bin\upgradectl.exe' ports >"$scratch/installed-ports.log" 2>&1
  [ -f "$installed/bin/upgradetool.exe" ] && [ -f "$installed/README.md" ] &&
    [ -f "$WINEPREFIX/drive_c/users/Public/Desktop/UpgradeTool.lnk" ] &&
    grep -qw COM5 "$scratch/installed-ports.log"
  check "the installer puts the programs in Program Files and the window on the desktop" $? \
    "$scratch/installer.log" "$scratch/installed-ports.log"
  # Its access list (administrators write, users read) is set by icacls, which Wine does not
  # enforce: here only that the installer makes the folder.
  [ -d "$WINEPREFIX/drive_c/ProgramData/upgradetool" ]
  check "the installer makes %ProgramData%\\upgradetool for the configuration every user reads" $? \
    "$scratch/installer.log"
fi

echo "--- $failures failed"
[ "$failures" -eq 0 ]
