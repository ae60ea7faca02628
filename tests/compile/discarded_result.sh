#!/usr/bin/env bash
# Checks that neither the client's base::Result nor the dev server's Outcome
# can be dropped unread: the snippet compiles as it is and fails to compile,
# naming the attribute, once either is discarded.
# Usage: discarded_result.sh COMPILER SOURCE_DIR
set -uo pipefail
# shellcheck source=tests/compile/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
compiler=$1
source_dir=$2
compile=("$compiler" -std=c++20 -fsyntax-only -Werror=unused-result -I"$source_dir/src"
  -I"$source_dir/devservice" "$source_dir/tests/compile/discarded_result.cpp")

expect_compiles "the snippet does not compile without a discarded value"
for kind in RESULT OUTCOME; do
  expect_refused "DISCARD_$kind" nodiscard "a discarded $kind"
done
report
