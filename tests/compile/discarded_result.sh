#!/usr/bin/env bash
# Checks that neither the client's base::Result nor the dev server's Outcome
# can be dropped unread: the snippet compiles as it is and fails to compile,
# naming the attribute, once either is discarded.
# Usage: discarded_result.sh COMPILER SOURCE_DIR
set -uo pipefail
compiler=$1
source_dir=$2
compile=("$compiler" -std=c++20 -fsyntax-only -Werror=unused-result -I"$source_dir/src"
  -I"$source_dir/devservice" "$source_dir/tests/compile/discarded_result.cpp")

passed=0 failed=0
if "${compile[@]}"; then
  passed=$((passed + 1))
else
  echo "FAIL: the snippet does not compile without a discarded value"
  failed=$((failed + 1))
fi
for kind in RESULT OUTCOME; do
  if output=$("${compile[@]}" -DDISCARD_$kind 2>&1); then
    echo "FAIL: a discarded $kind compiled"
    failed=$((failed + 1))
  elif ! grep -q nodiscard <<<"$output"; then
    echo "FAIL: the compiler refused the discarded $kind for another reason:"
    echo "$output"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
