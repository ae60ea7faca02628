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

# The top-level usage text of plovex-cli, byte for byte.
usage_text() {
  cat <<'TEXT'
Usage: plovex-cli <command> [args...]

Commands:
  login                             Log in to Plovex
  logout                            Log out and remove stored credentials
  deploy <directory> [flags]        Deploy a directory
  link <instance> [directory]       Link a directory to an instance
  unlink [directory]                Remove a directory's link
  list                              List your instances
  show <identifier>                 Show instance details
  open [instance]                   Open an instance's site in the browser
  create                            Create a new instance
  delete <identifier>               Delete an instance
  rename <identifier> <name>        Rename an instance
  deployments <instance>            List deployments for an instance
  logs <instance> [deployment-id]   Show deployment build logs
  whoami                            Show who you are signed in as
  claim <claim-token>               Claim an anonymous deploy
  completion <shell>                Print a shell completion script (bash, zsh or fish)
  version                           Show the version
  help                              Show this help message

Run "plovex-cli help <command>" for the flags of a command.

Environment:
  PLOVEX_KEY       API key, used instead of the stored sign-in
  PLOVEX_HOST      Host to talk to: name[:port] or https://name[:port]
  PLOVEX_TIMEOUT   Seconds a request may move no data (default 60, 0: no limit)
  BROWSER          Command that opens the sign-in page

Examples:
  plovex-cli login
  plovex-cli deploy ./site
TEXT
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
