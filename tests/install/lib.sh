# shellcheck shell=bash
# Helpers shared by the install tests: each check prints a line only when it
# fails, and finish reports the count and sets the exit status.
set -euo pipefail
export LC_ALL=C.UTF-8

checks=0
failures=0

fail() {
  failures=$((failures + 1))
  printf 'FAIL: %s\n' "$1" >&2
  shift
  local detail
  for detail in "$@"; do
    printf '%s\n' "$detail" | sed 's/^/    /' >&2
  done
}

# expect_eq DESCRIPTION EXPECTED ACTUAL
expect_eq() {
  checks=$((checks + 1))
  if [[ $2 != "$3" ]]; then
    fail "$1" "expected:" "$2" "actual:" "$3"
  fi
}

# expect_contains DESCRIPTION NEEDLE HAYSTACK
expect_contains() {
  checks=$((checks + 1))
  if [[ $3 != *"$2"* ]]; then
    fail "$1" "missing: $2" "in:" "$3"
  fi
}

# expect_true DESCRIPTION COMMAND...
expect_true() {
  checks=$((checks + 1))
  local description=$1
  shift
  if ! "$@"; then
    fail "$description" "command failed: $*"
  fi
}

finish() {
  printf '%s: %d passed, %d failed\n' "$(basename "$0" .sh)" $((checks - failures)) "$failures"
  ((failures == 0))
}

# A scratch directory removed on exit, with HOME and the XDG directories
# inside it so that no shell touches the real home directory.
make_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  export HOME="$scratch/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME"
}

# The top-level usage text of plovex-cli as the program built from these
# sources ($1) prints it: the unit tests pin its every byte, these tests that
# the installed program is that program.
usage_text() {
  "$1" help
}

# Runs a command with no standard input and sets status, out and err from
# it; the untouched output stays in $scratch/out and $scratch/err.
# shellcheck disable=SC2034  # read by the scripts that source this file
run() {
  status=0
  "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}
