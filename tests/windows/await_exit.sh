# Sourced by the window scripts. await_exit PID SECONDS: waits for the background child PID
# to end, at most SECONDS; returns its exit code, or 124 while it is still running.
await_exit() {
  local pid=$1 deadline=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && return 124
  wait "$pid"
}
