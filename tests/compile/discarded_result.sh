#!/usr/bin/env bash
# Checks that base::Result cannot be dropped unread: the snippet compiles as it
# is and fails to compile, naming the attribute, once a Result is discarded.
# Usage: discarded_result.sh COMPILER SOURCE_DIR
set -uo pipefail
compiler=$1
source_dir=$2
compile=("$compiler" -std=c++20 -fsyntax-only -Werror=unused-result -I"$source_dir/src"
  "$source_dir/tests/compile/discarded_result.cpp")

if ! "${compile[@]}"; then
  echo "FAIL: the snippet does not compile without the discarded Result"
  exit 1
fi
if output=$("${compile[@]}" -DDISCARD 2>&1); then
  echo "FAIL: a discarded base::Result compiled"
  exit 1
fi
if ! grep -q nodiscard <<<"$output"; then
  echo "FAIL: the compiler refused the snippet for another reason:"
  echo "$output"
  exit 1
fi
echo "1 passed, 0 failed"
