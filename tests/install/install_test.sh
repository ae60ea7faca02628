#!/usr/bin/env bash
# Installs the build given as $1 into a scratch DESTDIR and runs what was
# installed: exactly the programs, manual pages and completions, and no test
# binary.
# shellcheck source=tests/install/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$1
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
make_scratch

root=$scratch/root
prefix=/opt/plovex
run env DESTDIR="$root" cmake --install "$build" --prefix "$prefix"
expect_eq "cmake --install exits with 0" 0 "$status"

expected_files="$prefix/bin/plovex-cli
$prefix/bin/plovex-dev-server
$prefix/share/bash-completion/completions/plovex-cli
$prefix/share/doc/plovex-cli/changelog.gz
$prefix/share/doc/plovex-cli/copyright
$prefix/share/fish/vendor_completions.d/plovex-cli.fish
$prefix/share/man/man1/plovex-cli.1.gz
$prefix/share/man/man1/plovex-dev-server.1.gz
$prefix/share/zsh/vendor-completions/_plovex-cli"
installed=$(cd "$root" && find . ! -type d | sed 's/^\.//' | sort)
expect_eq "installed files" "$expected_files" "$installed"

expect_true "plovex-cli is executable" test -x "$root$prefix/bin/plovex-cli"
expect_true "plovex-dev-server is executable" test -x "$root$prefix/bin/plovex-dev-server"
# The completions and plovex-cli(1) are made in the build directory from the
# command table; the rest comes from the sources.
for pair in "$build/completions/plovex-cli.bash:share/bash-completion/completions/plovex-cli" \
  "$build/completions/_plovex-cli:share/zsh/vendor-completions/_plovex-cli" \
  "$build/completions/plovex-cli.fish:share/fish/vendor_completions.d/plovex-cli.fish" \
  "$source_dir/packaging/copyright:share/doc/plovex-cli/copyright"; do
  expect_true "${pair#*:} is ${pair%%:*}" cmp -s "${pair%%:*}" "$root$prefix/${pair#*:}"
done
for pair in "$build/man/plovex-cli.1:share/man/man1/plovex-cli.1.gz" \
  "$source_dir/man/plovex-dev-server.1:share/man/man1/plovex-dev-server.1.gz" \
  "$source_dir/packaging/changelog:share/doc/plovex-cli/changelog.gz"; do
  expect_true "${pair#*:} is ${pair%%:*}, compressed" \
    cmp -s "${pair%%:*}" <(gzip -dc "$root$prefix/${pair#*:}")
done

run "$root$prefix/bin/plovex-cli" help
expect_eq "installed plovex-cli help: exit status" 0 "$status"
expect_eq "installed plovex-cli help: standard error" "" "$(cat "$scratch/err")"
expect_true "installed plovex-cli help: usage text on standard output, byte for byte" \
  cmp -s <(usage_text "$build/plovex-cli") "$scratch/out"

run "$root$prefix/bin/plovex-dev-server" --help
expect_eq "installed plovex-dev-server --help: exit status" 0 "$status"
expect_eq "installed plovex-dev-server --help: first line" "Usage: plovex-dev-server [flags]" \
  "${out%%$'\n'*}"
expect_contains "installed plovex-dev-server --help: lists --port" "  --port N" "$out"

finish
