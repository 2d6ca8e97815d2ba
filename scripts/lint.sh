#!/usr/bin/env bash
# Fails on a format difference or a clang-tidy finding in project code.
#   lint.sh BUILD_DIR [FILE...]   BUILD_DIR holds compile_commands.json; FILEs narrow the check
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:?usage: lint.sh BUILD_DIR [FILE...]}
shift

if (($#)); then
    sources=("$@")
else
    mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
fi
clang-format --dry-run --Werror "${sources[@]}"

# Only translation units of the tree (not generated files in the build folder, not the fuzz
# targets, which only clang builds and the g++ compile database does not hold).
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '/fuzz/' || true)
# Boost 1.74 enables Asio's coroutines only under g++; the analysis runs clang, so say they exist.
out=$(printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy --quiet -p "$build" \
    --extra-arg-before=-DBOOST_ASIO_HAS_CO_AWAIT --extra-arg-before=-DBOOST_ASIO_HAS_STD_COROUTINE \
    2>/dev/null) || true
findings=$(grep -E '^/.*: (warning|error): ' <<<"$out" || true)
if [ -n "$findings" ]; then
    echo "$out"
    echo "lint: $(wc -l <<<"$findings") finding(s)" >&2
    exit 1
fi
echo "lint: clean (${#sources[@]} files formatted, ${#units[@]} units analysed)"
