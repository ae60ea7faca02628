# shellcheck shell=bash
# Shared by the compile tests. Each sets `compile` to the command that checks
# its snippet, which must compile as it is and must fail to compile, for the
# reason expected, once a macro adds a mistake.
passed=0 failed=0

# expect_compiles FAILURE: the snippet compiles as it is; FAILURE says what
# it means when it does not.
expect_compiles() {
  # shellcheck disable=SC2154 # set by the test that sources this file
  if "${compile[@]}"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1"
    failed=$((failed + 1))
  fi
}

# expect_refused MACRO PATTERN WHAT: with -DMACRO the snippet fails to compile
# with a message that matches the extended regular expression PATTERN; WHAT
# names the mistake in the report.
expect_refused() {
  local output
  if output=$("${compile[@]}" -D"$1" 2>&1); then
    echo "FAIL: $3 compiled"
    failed=$((failed + 1))
  elif ! grep -Eq "$2" <<<"$output"; then
    echo "FAIL: the compiler refused $3 for another reason:"
    echo "$output"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

# Prints the counts; the status says whether every check passed.
report() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
