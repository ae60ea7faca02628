#!/usr/bin/env bash
# Builds the Debian package with scripts/package from the sources in $1 into
# the directory $2 and checks its control fields and contents against the
# version $3; the installed plovex-cli must print the usage of $4, the
# program of the test build. As root, with CI=true or PLOVEX_TEST_PACKAGE=1, it also installs
# the package with apt-get, runs it and removes it again.
# shellcheck source=tests/install/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source_dir=$1
package_dir=$2
version=$3
reference_cli=$4
make_scratch

# Warnings fail this Release build, as they do the project's other builds.
run "$source_dir/scripts/package" "$package_dir" -DPLOVEX_WERROR=ON
expect_eq "scripts/package exits with 0" 0 "$status"
if ((status != 0)); then
  printf '%s\n' "$out" "$err" >&2
  finish
fi
debs=("$package_dir"/plovex-cli_*.deb)
expect_eq "one package built" 1 "${#debs[@]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
expect_eq "package file name" "plovex-cli_${version}_$arch.deb" "$(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
expect_eq "Package" plovex-cli "$(field Package)"
expect_eq "Version" "$version" "$(field Version)"
expect_eq "Architecture" "$arch" "$(field Architecture)"
expect_eq "Section" utils "$(field Section)"
expect_true "Maintainer is set" test -n "$(field Maintainer)"
expect_contains "Description" "command-line client for the Plovex hosting service" \
  "$(field Description)"
depends=$(field Depends)
# One package name a line, without versions or alternatives.
depends_names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sort -u)
for package in libcurl4 ca-certificates libc6 libstdc++6; do
  expect_true "Depends names $package (Depends: $depends)" grep -qx -- "$package" <<<"$depends_names"
done
expect_true "Depends names no -dev package (Depends: $depends)" \
  bash -c '! grep -q -- "-dev$" <<<"$1"' bash "$depends_names"

# Errors and warnings only; the informational tags that remain are named in
# the README's Install section.
if command -v lintian >/dev/null; then
  run lintian --fail-on error,warning "$deb"
  expect_eq "lintian finds no error or warning: $(tr '\n' ' ' <"$scratch/out")" 0 "$status"
fi

expected_files="./usr/bin/plovex-cli
./usr/bin/plovex-dev-server
./usr/share/bash-completion/completions/plovex-cli
./usr/share/doc/plovex-cli/changelog.gz
./usr/share/doc/plovex-cli/copyright
./usr/share/fish/vendor_completions.d/plovex-cli.fish
./usr/share/man/man1/plovex-cli.1.gz
./usr/share/man/man1/plovex-dev-server.1.gz
./usr/share/zsh/vendor-completions/_plovex-cli"
contents=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
expect_eq "package contents (no test binaries)" "$expected_files" "$files"
for program in plovex-cli plovex-dev-server; do
  expect_true "$program is root-owned and executable" \
    grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$program\$" <<<"$contents"
done

# Installing changes the machine: only where that is wanted.
if [[ $(id -u) != 0 || (${CI:-} != true && ${PLOVEX_TEST_PACKAGE:-} != 1) ]]; then
  echo "SKIPPED installing the package: needs root and CI=true or PLOVEX_TEST_PACKAGE=1"
  finish
  exit
fi
if dpkg-query -W -f='${Status}' plovex-cli 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIPPED installing the package: plovex-cli is already installed here, left as it is"
  finish
  exit
fi

apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
remove_package() { "${apt[@]}" remove plovex-cli >/dev/null 2>&1 || true; }
trap 'remove_package; rm -rf "$scratch"' EXIT
run "${apt[@]}" install "$deb"
expect_eq "apt-get install exits with 0" 0 "$status"
((status == 0)) || printf '%s\n' "$out" "$err" >&2

run /usr/bin/plovex-cli help
expect_eq "installed /usr/bin/plovex-cli help: exit status" 0 "$status"
expect_true "installed /usr/bin/plovex-cli help: usage text on standard output" \
  cmp -s <(usage_text "$reference_cli") "$scratch/out"
run /usr/bin/plovex-dev-server --help
expect_eq "installed /usr/bin/plovex-dev-server --help: exit status" 0 "$status"
run ldd /usr/bin/plovex-dev-server
expect_true "installed plovex-dev-server finds its libraries" \
  bash -c '! grep -q "not found" <<<"$1"' bash "$out"
run man -w plovex-cli
expect_eq "man finds plovex-cli(1)" /usr/share/man/man1/plovex-cli.1.gz "$out"

run "${apt[@]}" remove plovex-cli
expect_eq "apt-get remove exits with 0" 0 "$status"
expect_true "/usr/bin/plovex-cli is gone after removal" test ! -e /usr/bin/plovex-cli

finish
