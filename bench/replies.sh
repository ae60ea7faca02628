#!/usr/bin/env bash
# Big replies: a 10 MB build log, 3,000 deployments and 6,000 instances from
# a scripted loopback service (bench/replies_server.py), each command against
# curl fetching the identical reply in the same run; then the peak resident
# memory of `logs` against curl's. With --small, the same at 1,000 instances
# and 500 deployments, to see how the time above start-up grows.
#
#   bench/replies.sh [build-dir] [--small]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/plovex-cli"
command -v hyperfine >/dev/null || { echo "missing hyperfine (run scripts/setup)" >&2; exit 1; }
instances=6000 deployments=3000 log_lines=120000
if [ "${2:-}" = --small ]; then instances=1000 deployments=500 log_lines=20000; fi

work="$(mktemp -d)"
server_pid=""
stop() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop EXIT
python3 "$root/bench/replies_server.py" "$instances" "$deployments" "$log_lines" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do grep -q '^Listening on ' "$work/server.log" && break; sleep 0.05; done
host="$(sed -n 's/^Listening on http:\/\///p' "$work/server.log")"
[ -n "$host" ] || { echo "the scripted service did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

export HOME="$work/home" PLOVEX_KEY=bench-key PLOVEX_HOST="$host"
mkdir -p "$HOME"
api="http://$host/api/v1"
fetch="curl -sS -H 'Authorization: Bearer bench-key'"
printf 'reply sizes: logs %s bytes, deployments %s, instances %s\n' \
  "$(curl -sS "$api/instances/blog/deployments/5/logs" | wc -c)" \
  "$(curl -sS "$api/instances/blog/deployments" | wc -c)" \
  "$(curl -sS "$api/instances" | wc -c)"

# Without a shell between (-N): a shell's own start-up, subtracted again,
# moved the medians by more than the differences measured here. In eight
# rounds of five runs, each round running every command in turn: the
# machine drifts from second to second, and forty runs of one command and
# then forty of the next put a command and curl in different weather.
for round in 1 2 3 4 5 6 7 8; do
  hyperfine -N --warmup 2 --runs 5 --style none --export-json "$work/round-$round.json" \
    -n "logs blog 5" "$cli logs blog 5" \
    -n "curl logs" "$fetch $api/instances/blog/deployments/5/logs" \
    -n "deployments blog" "$cli deployments blog" \
    -n "curl deployments" "$fetch $api/instances/blog/deployments" \
    -n "list" "$cli list" \
    -n "list --json" "$cli list --json" \
    -n "curl instances" "$fetch $api/instances" >/dev/null
done

# The median of each command's forty runs, against curl's.
python3 - "$work"/round-*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
median = {name: statistics.median(runs) for name, runs in times.items()}
for name, curl in [("logs blog 5", "curl logs"), ("deployments blog", "curl deployments"),
                   ("list", "curl instances"), ("list --json", "curl instances")]:
    print("%-18s %7.1f ms  curl %7.1f ms  ratio %.2f"
          % (name, median[name] * 1000, median[curl] * 1000, median[name] / median[curl]))
PY

# Peak memory: the lowest of five runs each, in KiB.
peak() {
  local best=""
  for _ in 1 2 3 4 5; do
    local kb
    kb=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
  done
  echo "$best"
}
cli_kb=$(peak "$cli" logs blog 5)
curl_kb=$(peak curl -sS -H 'Authorization: Bearer bench-key' "$api/instances/blog/deployments/5/logs")
awk -v c="$cli_kb" -v k="$curl_kb" 'BEGIN {
  printf "logs peak memory   %.1f MiB  curl %.1f MiB  ratio %.2f\n", c / 1024, k / 1024, c / k }'
