#!/bin/sh
# cmake/tidy.sh BUILD_DIR: clang-tidy (.clang-tidy) over every file of src/
# in BUILD_DIR's compile database (-DCMAKE_EXPORT_COMPILE_COMMANDS=ON), then
# how many findings each check has. Fails when there is one.
set -eu
build=${1:?usage: cmake/tidy.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json" >&2; exit 1; }
command -v run-clang-tidy >/dev/null || { echo "tidy: run-clang-tidy is missing (sh deps.sh installs clang-tidy)" >&2; exit 1; }
log=$build/tidy.log
status=0
run-clang-tidy -quiet -p "$build" -j "${JOBS:-$(nproc)}" "$root/src/" >"$log" 2>&1 || status=$?
# A header's finding is told once per file that includes it: each once here.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): .*\[[a-z.,-]+\]$' | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings" | sed "s|^$root/||"
  echo
  echo "findings per check:"
  echo "$findings" | sed -E 's/.*\[([a-z.,-]+)\]$/\1/' | sort | uniq -c | sort -rn
  exit 1
fi
[ $status = 0 ] || { cat "$log"; exit $status; }
echo "tidy: no findings in src/"
