#!/usr/bin/env bash
# Lists the project's own sources whose formatting differs from .clang-format
# and exits 1 if there are any (0 when all are formatted). Takes the same
# optional paths as scripts/format.sh, which owns the list of files.
exec "$(dirname "$0")/format.sh" --check "$@"
