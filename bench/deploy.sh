#!/usr/bin/env bash
# Times a deploy of 100 files / 5 MiB to a local plovex-dev-server against
# curl posting the same request body to the same server, and compares the
# peak resident memory of both; then the same deploy with its progress line
# drawn on a pseudo-terminal against the deploy without it. Two sites: plain
# text, and HTML-heavy pages whose < > & the body carries as six-byte
# \u003c escapes. Not part of the test suite.
#
#   bench/deploy.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/plovex-cli"
server="$build/plovex-dev-server"
for tool in hyperfine curl /usr/bin/time script; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)" >&2; exit 1; }
done

# shellcheck source=scripts/dev-server.sh
. "$root/scripts/dev-server.sh"
work="$(mktemp -d)"
trap 'stop_dev_server; rm -rf "$work"' EXIT

key="bench-key"
start_dev_server "$server" "$work/server.log" --api-key "$key" --quiet
host="$DEV_SERVER_HOST"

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

# run_variant NAME LINE: 100 files of 52,428 bytes (5,242,800 in all, just
# under the limit) cut from LINE repeated. LINE holds no '"' or '\'.
run_variant() {
  local name=$1 line=$2
  local dir="$work/$name"
  mkdir -p "$dir/site"
  local chunk
  chunk="$(head -c 52428 < <(yes "$line" | tr -d '\n'))"
  for i in $(seq -w 0 99); do printf '%s' "$chunk" >"$dir/site/page$i.html"; done
  # The content as the body's JSON string carries it.
  local escaped
  escaped="$(printf '%s' "$chunk" | sed -e 's/</\\u003c/g' -e 's/>/\\u003e/g' -e 's/&/\\u0026/g')"

  # A first deploy makes the instance that every timed run replaces.
  local first site
  first="$(HOME="$work/home" "$cli" deploy --key "$key" --host "$host" "$dir/site")"
  site="$(printf '%s\n' "$first" | sed -n 's|.*http://\([0-9a-f]*\)\.localhost.*|\1|p')"

  # The very body plovex-cli sends, for curl.
  {
    printf '{"files":['
    local sep=""
    for i in $(seq -w 0 99); do
      printf '%s{"name":"page%s.html","content":"%s"}' "$sep" "$i" "$escaped"
      sep=","
    done
    printf '],"site":"%s"}' "$site"
  } >"$dir/body.json"

  local deploy="HOME=$work/home $cli deploy --key $key --host $host --site $site $dir/site"
  local curl_cmd="curl -sS -o /dev/null -H 'Authorization: Bearer $key' -H 'Content-Type: application/json' --data-binary @$dir/body.json http://$host/api/v1/deploy"
  # Both under script(1), so that both pay for the pseudo-terminal; only the
  # first has standard error on it and so draws the progress line.
  local on_pty="script -qec '$deploy' /dev/null"
  local off_pty="script -qec '$deploy 2>/dev/null' /dev/null"

  echo "== $name: body $(wc -c <"$dir/body.json") bytes"
  hyperfine --warmup 3 --runs 30 --style basic --export-csv "$dir/times.csv" \
    -n plovex-cli "$deploy" -n curl "$curl_cmd" \
    -n progress-on-pty "$on_pty" -n no-progress-on-pty "$off_pty"

  awk -F, 'NR > 1 { median[$1] = $4 }
    END {
      printf "median plovex-cli %.1f ms, curl %.1f ms, ratio %.2f (goal: 1.0 or less)\n",
        median["plovex-cli"] * 1000, median["curl"] * 1000, median["plovex-cli"] / median["curl"]
      printf "median with progress line %.1f ms, without %.1f ms, ratio %.2f (goal: 1.05 or less)\n",
        median["progress-on-pty"] * 1000, median["no-progress-on-pty"] * 1000,
        median["progress-on-pty"] / median["no-progress-on-pty"]
    }' "$dir/times.csv"

  local cli_kib curl_kib
  cli_kib="$(peak_kib env HOME="$work/home" "$cli" deploy --key "$key" --host "$host" \
    --site "$site" "$dir/site")"
  curl_kib="$(peak_kib curl -sS -o /dev/null -H "Authorization: Bearer $key" \
    -H 'Content-Type: application/json' --data-binary @"$dir/body.json" \
    "http://$host/api/v1/deploy")"
  awk -v cli="$cli_kib" -v curl="$curl_kib" 'BEGIN {
    printf "peak RSS plovex-cli %.1f MiB, curl %.1f MiB, ratio %.2f (goal: 1.05 or less)\n",
      cli / 1024, curl / 1024, cli / curl
  }'
}

run_variant plain 'abcdefghijklmnopqrstuvwxyz0123456789 '
# About a fifth of the bytes are < > &: the body is about twice the content.
run_variant html '<p>text &amp; more</p> '
