#!/usr/bin/env bash
# Renders the manual pages in $1 (the build's man directory, where
# plovex-cli(1) is made from the command table) and checks that they render
# without a warning and cover the environment, the files and the exit
# statuses, and that plovex-dev-server(1) covers every flag that the server in
# the build directory $2 offers. The command and flag lists of plovex-cli(1)
# come from the command table itself.
# shellcheck source=tests/install/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
man_dir=$1
build=$2
make_scratch
export MANWIDTH=80

for page in plovex-cli plovex-dev-server; do
  run man --warnings -l "$man_dir/$page.1"
  expect_eq "$page(1) renders: exit status" 0 "$status"
  expect_eq "$page(1) renders without warnings" "" "$err"
  cp "$scratch/out" "$scratch/$page.txt"
done

# Prints the body of the section headed $1 of the page $2 as rendered above.
section() {
  awk -v heading="$1" '/^[A-Z]/ { inside = ($0 == heading); next } inside' "$scratch/$2.txt"
}

# expect_item PAGE SECTION WORD: WORD opens a tagged paragraph of the section,
# alone or in a list such as "list, ls".
expect_item() {
  checks=$((checks + 1))
  local body
  body=$(section "$2" "$1")
  if ! grep -Eq -- "^ {7}([^ ].*[ ,])?$(printf '%s' "$3" | sed 's/[.]/\\./g')([ ,]|$)" <<<"$body"; then
    fail "$1(1), $2: an entry for $3"
  fi
}

for variable in PLOVEX_KEY PLOVEX_HOST BROWSER HOME HTTPS_PROXY HTTP_PROXY NO_PROXY; do
  expect_item plovex-cli ENVIRONMENT "$variable"
done
# shellcheck disable=SC2088  # the page shows the path as the user writes it
expect_item plovex-cli FILES "~/.config/plovex/credentials.json"
files=$(section FILES plovex-cli | tr -s ' \n' ' ')
expect_contains "plovex-cli(1): the directory's permissions" "directory is created with mode 0700" \
  "$files"
expect_contains "plovex-cli(1): the file's permissions" "file with mode 0600" "$files"
for code in 0 1 2 130; do
  expect_item plovex-cli "EXIT STATUS" "$code"
done
expect_item plovex-cli FILES "directory/.plovex/link.json"
expect_contains "plovex-cli(1): examples" "plovex-cli deploy" \
  "$(section EXAMPLES plovex-cli)"

server_flags=$("$build/plovex-dev-server" --help | sed -n 's/^  --\([a-z-]*\).*/\1/p')
expect_true "plovex-dev-server --help lists flags" test -n "$server_flags"
for flag in $server_flags; do
  expect_item plovex-dev-server OPTIONS "--$flag"
done
for endpoint in /api/v1/deploy /api/v1/instances /authorize /device; do
  expect_contains "plovex-dev-server(1): endpoint $endpoint" "$endpoint" \
    "$(section ENDPOINTS plovex-dev-server)"
done
for code in 0 1 2; do
  expect_item plovex-dev-server "EXIT STATUS" "$code"
done

finish
