#!/usr/bin/env bash
# Checks that text of unknown origin (a std::string, a string_view, a
# pointer or a buffer filled at run time) cannot be written to the terminal
# output or composed into its text without being made inert: the snippet
# compiles as it is, its inert forms included, and fails to compile once any
# raw form is added.
# Usage: raw_text_output.sh COMPILER SOURCE_DIR
set -uo pipefail
compiler=$1
source_dir=$2
compile=("$compiler" -std=c++20 -fsyntax-only -I"$source_dir/src"
  "$source_dir/tests/compile/raw_text_output.cpp")

passed=0 failed=0
if "${compile[@]}"; then
  passed=$((passed + 1))
else
  echo "FAIL: the snippet does not compile with inert text only"
  failed=$((failed + 1))
fi
for kind in STRING VIEW POINTER BUFFER IN_TEXT IN_TABLE; do
  if output=$("${compile[@]}" -DRAW_$kind 2>&1); then
    echo "FAIL: raw text ($kind) compiled"
    failed=$((failed + 1))
  elif ! grep -Eq "deleted|consteval|constant expression|cannot convert" <<<"$output"; then
    echo "FAIL: the compiler refused the raw text ($kind) for another reason:"
    echo "$output"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
