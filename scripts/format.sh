#!/usr/bin/env bash
# Formats the project's own C and C++ sources with the root .clang-format.
#   scripts/format.sh             formats every source file in place
#   scripts/format.sh PATH...     formats only the files under those paths
#   scripts/format.sh --check [PATH...]
#                                 changes nothing; lists the files whose
#                                 formatting differs and exits 1 if any do
# Vendored and generated files are left out (see EXCLUDED below). The
# formatter is $CLANG_FORMAT, else clang-format-14 (the version of
# scripts/setup.sh, so that every machine formats alike), else clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

formatter=${CLANG_FORMAT:-}
if [ -z "$formatter" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
      formatter=$candidate
      break
    fi
  done
fi
if [ -z "$formatter" ]; then
  echo "format: clang-format not found (scripts/setup.sh installs it)" >&2
  exit 2
fi

# Paths (extended regular expressions on repository-relative names) that are
# not ours to format: build trees, sample data, anything vendored.
EXCLUDED='^(build[^/]*|out|tests/data|third_party|vendor)/'

# The candidate files: what a clone would have (tracked, and new files not
# ignored), or everything under the tree when it is not a git checkout.
list_files() {
  if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "$@"
  else
    find "${@:-.}" -type f | sed 's|^\./||'
  fi
}

mapfile -t files < <(list_files "$@" | grep -E '\.(c|cc|cpp|h|hpp)$' | grep -vE "$EXCLUDED" | sort -u)
[ ${#files[@]} -eq 0 ] && exit 0

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P 4 "$formatter" -i --style=file
  exit 0
fi

# Each differing file's name on standard output.
unformatted=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P 4 sh -c '"$0" --dry-run -Werror --style=file "$1" >/dev/null 2>&1 || echo "$1"' "$formatter" |
  sort)
if [ -n "$unformatted" ]; then
  echo "$unformatted"
  echo "format: $(echo "$unformatted" | wc -l) of ${#files[@]} files differ from .clang-format (scripts/format.sh fixes them)" >&2
  exit 1
fi
