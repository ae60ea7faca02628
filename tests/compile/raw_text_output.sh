#!/usr/bin/env bash
# Checks that text of unknown origin (a std::string, a string_view, a
# pointer or a buffer filled at run time) cannot be written to the terminal
# output or composed into its text without being made inert: the snippet
# compiles as it is, its inert forms included, and fails to compile once any
# raw form is added.
# Usage: raw_text_output.sh COMPILER SOURCE_DIR
set -uo pipefail
# shellcheck source=tests/compile/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
compiler=$1
source_dir=$2
compile=("$compiler" -std=c++20 -fsyntax-only -I"$source_dir/src"
  "$source_dir/tests/compile/raw_text_output.cpp")

expect_compiles "the snippet does not compile with inert text only"
for kind in STRING VIEW POINTER BUFFER IN_TEXT IN_TABLE; do
  expect_refused "RAW_$kind" "deleted|consteval|constant expression|cannot convert" \
    "raw text ($kind)"
done
report
