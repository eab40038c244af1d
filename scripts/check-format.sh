#!/usr/bin/env bash
# Checks that C++ files are formatted with the repository's .clang-format
# (clang-format 14, as Debian 12 has it; scripts/setup-debian.sh installs it).
#   scripts/check-format.sh          every tracked C++ file (a fresh clone)
#   scripts/check-format.sh BASE     only those changed since BASE (a branch or
#                                    commit, e.g. origin/main): what a change
#                                    brings in; when BASE is unknown here or
#                                    shares no history with HEAD (a shallow
#                                    clone), every tracked C++ file instead
# Lists each file that is not formatted, with the changes it needs, and ends
# with status 1 if there is one. `clang-format-14 -i FILE` formats a file.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check-format.sh: $format is missing (scripts/setup-debian.sh installs it)" >&2
  exit 2
fi
pattern=('*.cpp' '*.h')
base=
if [ $# -gt 0 ]; then
  if ! base=$(git merge-base "$1" HEAD 2>/dev/null); then
    echo "check-format.sh: no common history with $1 here (a shallow clone?): checking every file" >&2
    base=
  fi
fi
if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- "${pattern[@]}")
else
  mapfile -t files < <(git ls-files -- "${pattern[@]}")
fi
status=0
for file in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    "$format" "$file" | diff -u "$file" - || true
    status=1
  fi
done
echo "check-format.sh: ${#files[@]} files checked" >&2
exit "$status"
