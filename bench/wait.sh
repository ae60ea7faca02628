#!/usr/bin/env bash
# How long deploy --wait goes on after the build has ended: a deploy to a
# local plovex-dev-server that keeps each build running for --build-time,
# timed from the start of the deploy; the overshoot is the time beyond the
# build's own. Polling every 2 s, it must stay under 2.5 s. Not part of the
# test suite.
#
#   bench/wait.sh [build-dir] [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
cli="$build/plovex-cli"
server="$build/plovex-dev-server"
build_seconds=5
if ! "$server" --help 2>&1 | grep -q -- '--build-time'; then
  echo "this plovex-dev-server has no --build-time: nothing to wait for" >&2
  exit 1
fi

# shellcheck source=scripts/dev-server.sh
. "$root/scripts/dev-server.sh"
work="$(mktemp -d)"
trap 'stop_dev_server; rm -rf "$work"' EXIT

key="bench-key"
start_dev_server "$server" "$work/server.log" --api-key "$key" --quiet \
  --build-time "${build_seconds}s"
export HOME="$work/home" PLOVEX_KEY="$key" PLOVEX_HOST="$DEV_SERVER_HOST"

worst=0
for run in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$cli" deploy --wait "$root/examples/site" >"$work/out" 2>&1
  end=$(date +%s%N)
  grep -q '^Deployment [0-9]* finished: ' "$work/out"
  overshoot=$(((end - start) / 1000000 - build_seconds * 1000))
  echo "run $run: ended ${overshoot} ms after the build"
  ((overshoot > worst)) && worst=$overshoot
done
echo "worst: ${worst} ms after the build (goal: under 2500 ms)"
((worst < 2500))
