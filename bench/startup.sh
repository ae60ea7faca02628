#!/usr/bin/env bash
# Start-up of commands that make no request, against a C hello-world (the
# floor for any process here). Goal: help, version and a usage error within
# 1.2x of the floor.
#
#   bench/startup.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/plovex-cli"
command -v hyperfine >/dev/null || { echo "missing hyperfine (run scripts/setup)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '#include <stdio.h>\nint main(void) { fputs("hello\\n", stderr); return 0; }\n' >"$work/hello.c"
cc -O2 -o "$work/hello" "$work/hello.c"
mkdir -p "$work/home"
export HOME="$work/home"  # logout must not touch your own sign-in

hyperfine --warmup 20 --runs 300 -N --style basic --ignore-failure --export-csv "$work/times.csv" \
  -n "C hello-world" "$work/hello" \
  -n "plovex-cli help" "$cli help" \
  -n "plovex-cli version" "$cli version" \
  -n "plovex-cli deploy --nosuch" "$cli deploy --nosuch" \
  -n "plovex-cli logout" "$cli logout"

awk -F, 'NR == 2 { floor = $4 }
  NR > 1 { printf "%-28s median %6.2f ms  %.2fx the floor\n", $1, $4 * 1000, $4 / floor }' \
  "$work/times.csv"
