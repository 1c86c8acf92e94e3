#!/usr/bin/env bash
# Every C and C++ file of the project is in the style of .clang-format.
# Fix with: clang-format -i $(git ls-files '*.cpp' '*.h' '*.c')
set -euo pipefail
cd "$1"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' -o -name '*.c')
clang-format --dry-run -Werror "${files[@]}"
echo "format: ${#files[@]} files clean"
