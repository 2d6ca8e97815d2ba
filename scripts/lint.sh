#!/usr/bin/env bash
# Fails on a format difference or a clang-tidy finding in project code.
#   lint.sh BUILD_DIR [FILE...]   BUILD_DIR holds compile_commands.json; FILEs narrow the check
# SABLO_LINT_JOBS sets how many clang-tidy processes run at once (default: one per core).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:?usage: lint.sh BUILD_DIR [FILE...]}
shift
for tool in clang-format clang-tidy; do
    command -v "$tool" >/dev/null || { echo "lint: $tool is not installed" >&2; exit 1; }
done
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json" >&2; exit 1; }

if (($#)); then
    sources=("$@")
else
    mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
fi
clang-format --dry-run --Werror "${sources[@]}"

# Only translation units of the tree (not generated files in the build folder, not the fuzz
# targets, which only clang builds and the g++ compile database does not hold).
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '/fuzz/' || true)
# A clean verdict is kept under a key of everything the unit's analysis reads (lint_cache.py), so a
# later run skips what has not changed since; SABLO_LINT_CACHE=off analyses every unit.
cache=${SABLO_LINT_CACHE:-${XDG_CACHE_HOME:-${HOME:-}/.cache}/sablo-lint}
declare -A key_of=()
if [ "$cache" != off ] && ((${#units[@]})) && mkdir -p "$cache" 2>/dev/null; then
    while read -r key unit; do key_of[$unit]=$key; done < <(python3 scripts/lint_cache.py "$build" "${units[@]}")
fi
analysed=${#units[@]}
pending=()
for unit in "${units[@]}"; do
    if [ -z "${key_of[$unit]:-}" ] || [ ! -f "$cache/${key_of[$unit]}" ]; then pending+=("$unit"); fi
done
units=("${pending[@]}")
if ((${#units[@]})); then
    # Boost 1.74 enables Asio's coroutines only under g++; the analysis runs clang, so say they
    # exist. Findings are errors (.clang-tidy), so a finding, a unit that does not compile and a
    # clang-tidy that cannot run all end in a non-zero status.
    messages=$(mktemp)
    trap 'rm -f "$messages"' EXIT
    status=0
    out=$(printf '%s\n' "${units[@]}" | xargs -P "${SABLO_LINT_JOBS:-$(nproc)}" -n 2 clang-tidy --quiet -p "$build" \
        --extra-arg-before=-DBOOST_ASIO_HAS_CO_AWAIT --extra-arg-before=-DBOOST_ASIO_HAS_STD_COROUTINE \
        2>"$messages") || status=$?
    findings=$(grep -E '^/.*: (warning|error): ' <<<"$out" | sort -u || true)
    if ((status)) || [ -n "$findings" ]; then
        echo "$out"
        grep -vE '^[0-9]+ (warning|error)s? generated\.$' "$messages" >&2 || true
        echo "lint: $(grep -c . <<<"$findings") finding(s); clang-tidy status $status" >&2
        exit 1
    fi
    # kept only where nothing the unit reads changed while it was analysed
    while read -r key unit; do
        if [ "${key_of[$unit]:-}" = "$key" ]; then : >"$cache/$key" || true; fi
    done < <(if ((${#key_of[@]})); then python3 scripts/lint_cache.py "$build" "${units[@]}"; fi)
fi
echo "lint: clean (${#sources[@]} files formatted, $analysed units analysed, $((analysed - ${#units[@]})) of them unchanged since a clean analysis)"
