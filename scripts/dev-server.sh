# Sourced by the demo and the benchmarks: starts plovex-dev-server on a free
# loopback port and stops it again by its process id.
#
#   start_dev_server SERVER-BINARY LOG-FILE [server flags...]
#     sets DEV_SERVER_PID and DEV_SERVER_HOST (127.0.0.1:PORT), or fails
#   stop_dev_server

start_dev_server() {
  local binary="$1" log="$2"
  shift 2
  "$binary" --port 0 "$@" >"$log" 2>&1 &
  DEV_SERVER_PID=$!
  for _ in $(seq 1 200); do
    grep -q '^Listening on ' "$log" && break
    kill -0 "$DEV_SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  DEV_SERVER_HOST="$(sed -n 's/^Listening on http:\/\///p' "$log")"
  if [ -z "$DEV_SERVER_HOST" ]; then
    echo "plovex-dev-server did not start:" >&2
    cat "$log" >&2
    return 1
  fi
}

stop_dev_server() {
  if [ -n "${DEV_SERVER_PID:-}" ]; then
    kill "$DEV_SERVER_PID" 2>/dev/null || true
    wait "$DEV_SERVER_PID" 2>/dev/null || true
    DEV_SERVER_PID=""
  fi
}
