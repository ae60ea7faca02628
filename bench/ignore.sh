#!/usr/bin/env bash
# A dry-run deploy of a 20,000-file tree whose 20-line .plovexignore leaves
# out all but 90 files, against `git ls-files --others --exclude-from` on
# the same tree (the same question answered by the tool the patterns come
# from). Goal: within 1.5x of git.
#
#   bench/ignore.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/plovex-cli"
for tool in hyperfine git; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/site"
mkdir -p "$work/home"
export HOME="$work/home" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null

# files DIR PREFIX COUNT SUFFIX: COUNT small text files DIR/PREFIX<n>SUFFIX.
files() {
  mkdir -p "$tree/$1"
  local i
  for ((i = 0; i < $3; i++)); do printf 'x\n' >"$tree/$1/$2$i$4"; done
}

# The 90 files that are sent.
files . index 1 .html
files . about 1 .html
files css site 10 .css
files js app 20 .js
files pages p 58 .html

# 6,000 files left out one by one: the walk reaches and matches each.
files js app 20 .js.map
files pages p 58 .html.bak
files logs day 1922 .log
for ((m = 0; m < 100; m++)); do files "src/mod$m" t 20 .test.js; done
for ((s = 0; s < 50; s++)); do files "docs/s$s" p 40 .txt; done

# 13,910 files in directories that are left out whole.
for ((d = 0; d < 40; d++)); do files "build/chunk$d" f 100 .js; done
for ((d = 0; d < 20; d++)); do files "dist/part$d" f 100 .js; done
for ((d = 0; d < 20; d++)); do files "coverage/lcov$d" f 100 .html; done
for ((d = 0; d < 39; d++)); do files "vendor/lib$d/src" f 100 .js; done
files vendor/lib39 f 10 .js
files tmp cache 1000 .tmp
files drafts post 1000 .md

cat >"$tree/.plovexignore" <<'PATTERNS'
# generated output
build/
dist/
coverage/
/vendor/
tmp/
drafts/

# noise next to the sources
*.log
*.map
*.bak
*~
*.swp
[Tt]humbs.db
*.py[co]
src/**/*.test.js
docs/**/*.txt
/notes-*.md
!important.log
PATTERNS

count="$(find "$tree" -type f ! -name .plovexignore | wc -l)"
git --git-dir="$work/repo.git" init -q
git_ls=(git --git-dir="$work/repo.git" --work-tree="$tree" -C "$tree" ls-files --others
        --exclude-from=.plovexignore)
kept="$("${git_ls[@]}" | grep -vc '^\.plovexignore$')"
sent="$("$cli" deploy --dry-run --json "$tree" | grep -o '"files":[0-9]*')"
echo "tree: $count files; git keeps $kept, plovex-cli $sent; $(grep -c '' "$tree/.plovexignore") lines of patterns"

hyperfine --warmup 5 --runs 40 -N --style basic --export-csv "$work/times.csv" \
  -n "git ls-files --others --exclude-from" "${git_ls[*]}" \
  -n "plovex-cli deploy --dry-run" "$cli deploy --dry-run $tree"

awk -F, 'NR == 2 { floor = $4 }
  NR > 1 { printf "%-40s median %6.2f ms  %.2fx git\n", $1, $4 * 1000, $4 / floor }' \
  "$work/times.csv"
