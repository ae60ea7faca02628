#!/usr/bin/env bash
# Times a deploy of 100 files / 5 MiB to a local plovex-dev-server against
# curl posting the same request body to the same server, and compares the
# peak resident memory of both. Not part of the test suite.
#
#   bench/deploy.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/plovex-cli"
server="$build/plovex-dev-server"
for tool in hyperfine curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)" >&2; exit 1; }
done

# shellcheck source=scripts/dev-server.sh
. "$root/scripts/dev-server.sh"
work="$(mktemp -d)"
trap 'stop_dev_server; rm -rf "$work"' EXIT

key="bench-key"
start_dev_server "$server" "$work/server.log" --api-key "$key" --quiet
host="$DEV_SERVER_HOST"

# 100 files of 52,428 bytes: 5,242,800 bytes in all, just under the limit.
mkdir -p "$work/site"
line="$(printf 'abcdefghijklmnopqrstuvwxyz0123456789 %.0s' $(seq 1 13))"
chunk="$(head -c 52428 < <(yes "$line" | tr -d '\n'))"
for i in $(seq -w 0 99); do printf '%s' "$chunk" >"$work/site/page$i.txt"; done

# A first deploy makes the instance that every timed run replaces.
first="$(HOME="$work/home" "$cli" deploy --key "$key" --host "$host" "$work/site")"
site="$(printf '%s\n' "$first" | sed -n 's|.*http://\([0-9a-f]*\)\.localhost.*|\1|p')"

# The very body plovex-cli sends, for curl.
{
  printf '{"files":['
  sep=""
  for i in $(seq -w 0 99); do
    printf '%s{"name":"page%s.txt","content":"%s"}' "$sep" "$i" "$chunk"
    sep=","
  done
  printf '],"site":"%s"}' "$site"
} >"$work/body.json"

deploy_cmd="HOME=$work/home $cli deploy --key $key --host $host --site $site $work/site"
curl_cmd="curl -sS -o /dev/null -H 'Authorization: Bearer $key' -H 'Content-Type: application/json' --data-binary @$work/body.json http://$host/api/v1/deploy"

hyperfine --warmup 3 --runs 30 --style basic --export-csv "$work/times.csv" \
  -n plovex-cli "$deploy_cmd" -n curl "$curl_cmd"

awk -F, 'NR > 1 { median[$1] = $4 }
  END {
    printf "median plovex-cli %.1f ms, curl %.1f ms, ratio %.2f (goal: 1.1 or less)\n",
      median["plovex-cli"] * 1000, median["curl"] * 1000, median["plovex-cli"] / median["curl"]
  }' "$work/times.csv"

# Peak resident memory, the lowest of five runs each (the first runs warm
# the page cache like the timed ones).
peak_kib() {
  local best="" kib
  for _ in 1 2 3 4 5; do
    kib="$( { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -n 1)"
    if [[ -z $best || $kib -lt $best ]]; then best=$kib; fi
  done
  echo "$best"
}
cli_kib="$(peak_kib env HOME="$work/home" "$cli" deploy --key "$key" --host "$host" \
  --site "$site" "$work/site")"
curl_kib="$(peak_kib curl -sS -o /dev/null -H "Authorization: Bearer $key" \
  -H 'Content-Type: application/json' --data-binary @"$work/body.json" \
  "http://$host/api/v1/deploy")"
awk -v cli="$cli_kib" -v curl="$curl_kib" 'BEGIN {
  printf "peak RSS plovex-cli %.1f MiB, curl %.1f MiB, ratio %.2f (goal: 1.1 or less)\n",
    cli / 1024, curl / 1024, cli / curl
}'
