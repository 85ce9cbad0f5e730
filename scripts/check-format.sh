#!/bin/bash
# Checks, without changing anything, that the C++ files changed in a git range follow
# .clang-format. Only changed files: the tree as a whole is not reformatted.
#   scripts/check-format.sh            the last commit and the working tree, against HEAD~1
#   scripts/check-format.sh REV        the working tree against REV (main, say)
#   scripts/check-format.sh A..B       the files that differ between A and B
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "check-format.sh: $formatter is missing (scripts/install-deps.sh)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  range=$1
elif git rev-parse -q --verify HEAD~1 >/dev/null; then
  range=HEAD~1
else
  range=$(git hash-object -t tree /dev/null) # the first commit: everything in it
fi
mapfile -t files < <({ git diff --name-only --diff-filter=d "$range" --
                       [ $# -gt 0 ] || git ls-files --others --exclude-standard; } |
                     grep -E '\.(cpp|h|hpp|cc)$' | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format.sh: no C++ file changed ($range)"
  exit 0
fi
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
  echo "check-format.sh: run $formatter -i on the files above" >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} changed C++ files formatted ($range)"
