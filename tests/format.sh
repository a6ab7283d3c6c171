#!/bin/bash
# Every C++ file of src/, tests/ and bench/ is in the style of .clang-format
# (Google, 120 columns). Prints clang-format's complaints and fails on one;
# without clang-format it says so and ends with status 77 (skipped).
#   tests/format.sh [SOURCE_DIR] [CLANG_FORMAT]
# To put a file right: clang-format -i FILE.
root=${1:-$(dirname "$0")/..}
clang_format=${2:-${CLANG_FORMAT:-clang-format}}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "SKIP: $clang_format is not installed (sh deps.sh installs it)"
  exit 77
fi
cd "$root" || exit 1
[ -f .clang-format ] || { echo "no .clang-format in $root"; exit 1; }
files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no C++ files under $root"; exit 1; }
if ! "$clang_format" --dry-run -Werror --style=file "${files[@]}"; then
  echo "not in the style of .clang-format: run clang-format -i on the files above"
  exit 1
fi
echo "${#files[@]} files in the style of .clang-format ($("$clang_format" --version))"
