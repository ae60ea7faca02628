#!/usr/bin/env bash
# Asks the completion scripts that the build made in $1 for the words they
# offer on a few command lines, with a fake plovex-cli on PATH standing in for
# the instance list; the plovex-cli built, $2, prints the same scripts.
# shellcheck source=tests/install/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
completions=$(cd "$1" && pwd)
cli=$2
make_scratch

for pair in bash:plovex-cli.bash zsh:_plovex-cli fish:plovex-cli.fish; do
  expect_true "plovex-cli completion ${pair%%:*} prints ${pair#*:}" \
    cmp -s "$completions/${pair#*:}" <("$cli" completion "${pair%%:*}")
done

# The fake prints what $FAKE_LIST asks for and notes its arguments.
mkdir -p "$scratch/bin" "$scratch/work/site" "$scratch/work/my dir"
touch "$scratch/work/index.html"
cat >"$scratch/bin/plovex-cli" <<'FAKE'
#!/bin/sh
printf '%s\n' "$*" >>"$FAKE_CALLS"
case "$FAKE_LIST" in
  table)
    printf 'ID        NAME     STATUS   CREATED\n'
    printf 'ba598110           running  2026-12-15 23:24\n'
    printf 'c6f55f00  my-blog  running  2026-12-15 23:25\n'
    ;;
  hostile)
    # IDs a hostile service could send; list shows them as they are, as
    # none holds a control character. Only the plain one may be offered.
    printf 'ID        NAME     STATUS   CREATED\n'
    printf '%s  x        running  2026-12-15 23:24\n' '$(id)>x' ';touch p' '`touch p`' \
      '$HOME' 'a|touch' '-rf' 'x&touch' "it's" '"q"' '~root' '*' 'a\b' 'b{1,2}' \
      'c6f55f00' '^[]0;t^G'
    ;;
  empty) printf 'No instances found.\n' ;;
  fail)
    printf 'Not logged in. Run: plovex-cli login\n' >&2
    exit 1
    ;;
  hang)
    printf 'ID        NAME  STATUS   CREATED\nfeedbeef        running  2026-12-15 23:24\n'
    exec sleep 30
    ;;
esac
FAKE
chmod +x "$scratch/bin/plovex-cli"
export PATH="$scratch/bin:$PATH" FAKE_CALLS="$scratch/calls"
cd "$scratch/work"

ids="ba598110
c6f55f00"
dirs="my dir
site"

# bash: the words offered for a command line whose last argument is the word
# being completed, one a line and sorted; standard error goes to $scratch/err.
bash_words() {
  timeout 20 bash --norc --noprofile -c '
    source "$1"
    shift
    registration=$(complete -p plovex-cli)
    function=${registration##*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$function" plovex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$completions/plovex-cli.bash" "$@" 2>"$scratch/err" | sort
}

bash_case() {
  local list=$1 expected=$2
  shift 2
  expect_eq "bash: $* (list: $list)" "$expected" "$(FAKE_LIST=$list bash_words "$@")"
  expect_eq "bash: $* (list: $list): nothing on standard error" "" "$(cat "$scratch/err")"
}

all_commands=$(printf '%s\n' login logout deploy link unlink list ls show info open create delete \
  rm rename deployments deps logs whoami claim completion version help | sort)
shells="bash
fish
zsh"
bash_case table "$all_commands" plovex-cli ""
bash_case table "delete
deploy
deployments
deps" plovex-cli de
bash_case table "--allow-secrets
--dry-run
--help
--host
--json
--key
--site
--timeout
--wait
--yes" plovex-cli deploy --
bash_case table "-allow-secrets
-dry-run
-help
-host
-json
-key
-site
-timeout
-wait
-yes" plovex-cli deploy -
bash_case table "--device-code
--help
--host
--password" plovex-cli login --
bash_case table "$dirs" plovex-cli deploy ""
bash_case table "site" plovex-cli deploy --host 127.0.0.1:8080 s
bash_case table "$dirs" plovex-cli deploy --key=pk --site blog ""
bash_case table "$dirs" plovex-cli deploy -- ""
bash_case table "$dirs" plovex-cli deploy --dry-run ""
bash_case table "" plovex-cli deploy --host ""
bash_case table "" plovex-cli deploy site ""
bash_case table "--allow-secrets
--dry-run
--help
--host
--json
--key
--site
--timeout
--wait
--yes" plovex-cli deploy site --
bash_case table "$dirs" plovex-cli deploy --site blog --host h ""
bash_case table "--help
--host
--json" plovex-cli show --
bash_case table "--help
--host
--json" plovex-cli whoami --
bash_case table "--help
--host
--json" plovex-cli claim ct --
bash_case table "-help
-host
-json
-y
-yes" plovex-cli rm ba598110 -
bash_case table "$ids" plovex-cli show --host 127.0.0.1:8080 ""
bash_case table "" plovex-cli show --host ""
bash_case table "" plovex-cli rm ba598110 ""
bash_case table "--version" plovex-cli --v
bash_case table "$ids" plovex-cli rm -y ""
bash_case table "$ids" plovex-cli deploy --site ""
bash_case table "c6f55f00" plovex-cli deploy --site = c
bash_case table "$ids" plovex-cli show ""
bash_case table "$ids" plovex-cli deps ""
bash_case table "c6f55f00" plovex-cli rm c
bash_case table "" plovex-cli rename ba598110 ""
bash_case table "" plovex-cli logs ba598110 ""
bash_case table "--follow
--help
--host
--json
--timeout" plovex-cli logs ba598110 --
bash_case table "" plovex-cli deploy --timeout ""
bash_case table "$dirs" plovex-cli deploy --wait --timeout 30s ""
bash_case table "$ids" plovex-cli link ""
bash_case table "$ids" plovex-cli open ""
bash_case table "$dirs" plovex-cli unlink ""
bash_case table "$dirs" plovex-cli link ba598110 ""
bash_case table "$dirs" plovex-cli link --host h ba598110 ""
bash_case table "$shells" plovex-cli completion ""
bash_case table "zsh" plovex-cli completion z
bash_case table "" plovex-cli completion bash ""
bash_case table "" plovex-cli help ""
bash_case table "--device-code
--help
--host
--password" plovex-cli login ""

rm -f "$FAKE_CALLS"
bash_case table "$ids" plovex-cli info ""
expect_eq "bash: the IDs come from plovex-cli list" "list" "$(cat "$FAKE_CALLS")"

bash_case empty "" plovex-cli show ""
bash_case fail "" plovex-cli show ""
# The fake prints a table and then hangs: the time limit cuts it off and the
# half-read table is not offered.
bash_case hang "" plovex-cli delete ""

# Only plain words come from a hostile list, and accepting the line that
# each offered word completes runs nothing.
for line in "show" "deploy --site" "rm -y"; do
  # shellcheck disable=SC2086 # the words of the command line
  bash_case hostile "c6f55f00" plovex-cli $line ""
done
bash_case hostile "c6f55f00" plovex-cli deploy --site = ""
bash_case hostile "--site=c6f55f00" plovex-cli deploy --site=
mkdir "$scratch/accepted"
while IFS= read -r word; do
  (cd "$scratch/accepted" && eval ": $word") >/dev/null 2>&1 || true
done < <(FAKE_LIST=hostile bash_words plovex-cli show "")
expect_eq "bash: accepting a hostile list's words runs nothing" "" "$(ls -A "$scratch/accepted")"

if command -v zsh >/dev/null; then
  expect_true "zsh: the script parses" zsh -n "$completions/_plovex-cli"
  zsh_ids() {
    FAKE_LIST=$1 zsh -f -c 'compdef() { :; }; source "$1"; _plovex_cli_instance_ids' zsh \
      "$completions/_plovex-cli" 2>"$scratch/err"
  }
  expect_eq "zsh: instance IDs" "$ids" "$(zsh_ids table | sort)"
  expect_eq "zsh: no IDs when not signed in" "" "$(zsh_ids fail)"
  expect_eq "zsh: only plain IDs from a hostile list" "c6f55f00" "$(zsh_ids hostile)"
  expect_eq "zsh: nothing on standard error" "" "$(cat "$scratch/err")"
else
  echo "zsh is not installed: its completion is not checked"
fi

if command -v fish >/dev/null; then
  expect_true "fish: the script parses" fish --no-execute "$completions/plovex-cli.fish"
  fish_words() {
    local list=$1 line=$2
    FAKE_LIST=$list fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
      "$completions/plovex-cli.fish" "$line" 2>"$scratch/err" | cut -f1 | sort
  }
  fish_case() {
    expect_eq "fish: '$2' (list: $1)" "$3" "$(fish_words "$1" "$2")"
    expect_eq "fish: '$2' (list: $1): nothing on standard error" "" "$(cat "$scratch/err")"
  }
  fish_case table "plovex-cli " "$all_commands"
  fish_case table "plovex-cli de" "delete
deploy
deployments
deps"
  fish_case table "plovex-cli deploy --" "--allow-secrets
--dry-run
--help
--host
--json
--key
--site
--timeout
--wait
--yes"
  fish_case table "plovex-cli login --" "--device-code
--help
--host
--password"
  fish_case table "plovex-cli deploy " "my dir/
site/"
  fish_case table "plovex-cli deploy --site " "$ids"
  fish_case table "plovex-cli deploy site " ""
  fish_case table "plovex-cli deploy site --" "--allow-secrets
--dry-run
--help
--host
--json
--key
--site
--timeout
--wait
--yes"
  fish_case table "plovex-cli rm --" "--help
--host
--json
--yes"
  fish_case table "plovex-cli show --" "--help
--host
--json"
  fish_case table "plovex-cli whoami --" "--help
--host
--json"
  fish_case table "plovex-cli show " "$ids"
  fish_case table "plovex-cli rename ba598110 " ""
  fish_case table "plovex-cli logs ba598110 --" "--follow
--help
--host
--json
--timeout"
  fish_case table "plovex-cli open " "$ids"
  fish_case table "plovex-cli link " "$ids"
  fish_case table "plovex-cli show --host h " "$ids"
  fish_case table "plovex-cli show -- " "$ids"
  fish_case table "plovex-cli deploy --site blog " "my dir/
site/"
  fish_case table "plovex-cli completion " "$shells"
  fish_case table "plovex-cli completion bash " ""
  fish_case fail "plovex-cli show " ""
  fish_case hostile "plovex-cli show " "c6f55f00"
  fish_case hostile "plovex-cli deploy --site " "c6f55f00"
else
  echo "fish is not installed: its completion is not checked"
fi

finish
