#!/usr/bin/env bash
# Lists 1,000 instances from a local plovex-dev-server with plovex-cli, as the
# table and as JSON, against curl fetching the same JSON from the same server.
# Goal: each within 1.1x of curl.
#
#   bench/list.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/plovex-cli"
server="$build/plovex-dev-server"
command -v hyperfine >/dev/null || { echo "missing hyperfine (run scripts/setup)" >&2; exit 1; }

# shellcheck source=scripts/dev-server.sh
. "$root/scripts/dev-server.sh"
work="$(mktemp -d)"
trap 'stop_dev_server; rm -rf "$work"' EXIT

key="bench-key"
start_dev_server "$server" "$work/server.log" --api-key "$key" --quiet
host="$DEV_SERVER_HOST"

# 1,000 instances, made over one kept-alive connection.
urls=()
for _ in $(seq 1 1000); do urls+=(-X POST "http://$host/api/v1/instances" -o /dev/null); done
curl -sS -H "Authorization: Bearer $key" "${urls[@]}"

export HOME="$work/home"
mkdir -p "$HOME/.config/plovex"
# Private, as the program keeps it: a readable one gets a warning each run.
(umask 077 && printf '{\n  "host": "%s",\n  "token": "%s"\n}' "$host" "$key" \
  >"$HOME/.config/plovex/credentials.json")
[ "$("$cli" list | wc -l)" = 1001 ] || { echo "expected 1,000 instances and a header" >&2; exit 1; }
[ "$("$cli" list --json | grep -o '"instance_id":' | wc -l)" = 1000 ] ||
  { echo "expected 1,000 instances in the JSON" >&2; exit 1; }

# Without a shell between (-N), as in replies.sh: a shell's own start-up,
# subtracted again, moves the medians by more than the differences here.
hyperfine -N --warmup 5 --runs 50 --style basic --export-csv "$work/times.csv" \
  -n "plovex-cli list" "$cli list" \
  -n "plovex-cli list --json" "$cli list --json" \
  -n curl "curl -sS -H 'Authorization: Bearer $key' http://$host/api/v1/instances"

awk -F, 'NR > 1 { name[NR] = $1; median[$1] = $4 }
  END {
    for (i = 2; i <= NR; i++) {
      n = name[i]
      printf "%-24s median %6.1f ms", n, median[n] * 1000
      if (n != "curl") printf "  ratio %.2f (goal: 1.1 or less)", median[n] / median["curl"]
      printf "\n"
    }
  }' "$work/times.csv"
