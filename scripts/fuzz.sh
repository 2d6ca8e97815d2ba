#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) in build-fuzz and runs them in parallel.
#   scripts/fuzz.sh smoke          each target for 20 seconds (CI)
#   scripts/fuzz.sh long SECONDS   each target for SECONDS
# Any crash, leak, timeout or broken invariant fails the run; the input is left in
# build-fuzz/fuzz-artifacts/<target>/. Keep it as a named file in the target's corpus folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

case "${1:-}" in
    smoke) seconds=20 ;;
    long) seconds=${2:?usage: fuzz.sh long SECONDS} ;;
    *) echo "usage: $0 smoke | long SECONDS" >&2; exit 2 ;;
esac

# target → corpus folder kept in the tree
declare -A corpus=(
    [fuzz_parse_rio_file]=libs/sablo-core/fuzz/corpus/parse_rio_file
    [fuzz_decode_rio_string]=libs/sablo-core/fuzz/corpus/decode_rio_string
    [fuzz_parse_rio_mem]=libs/sablo-core/fuzz/corpus/parse_rio_mem
    [fuzz_parse_fidl]=libs/sablo-core/fuzz/corpus/parse_fidl
    [fuzz_read_id3_tags]=libs/sablo-core/fuzz/corpus/read_id3_tags
    [fuzz_parse_mp3_info]=libs/sablo-audio/fuzz/corpus/parse_mp3_info
    [fuzz_args]=libs/sablo-commands/fuzz/corpus/args
)
# Frame chains and tags need room; the records fit in the default.
declare -A max_len=([fuzz_parse_mp3_info]=65536 [fuzz_read_id3_tags]=16384)
targets=(fuzz_parse_rio_file fuzz_decode_rio_string fuzz_parse_rio_mem fuzz_parse_fidl fuzz_read_id3_tags
         fuzz_parse_mp3_info fuzz_args)

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSABLO_FUZZ=ON -DSABLO_SANITIZE=ON -DSABLO_DESKTOP=OFF -DSABLO_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$build/fuzz-work
rm -rf "$work"
pids=()
for t in "${targets[@]}"; do
    exe=$(find "$build/libs" -type f -name "$t" -perm -u+x | head -n1)
    mkdir -p "$work/$t/corpus" "$build/fuzz-artifacts/$t"
    # New inputs go to the scratch corpus; the kept corpus is only read.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        nice -n 10 "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$t]:-4096}" -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$t/" "$work/$t/corpus" "${corpus[$t]}" \
        >"$work/$t/log" 2>&1 &
    pids+=($!)
done

failed=0
printf '%-24s %8s %12s %10s %8s  %s\n' target seconds executions exec/s corpus result
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -n1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t/log" | tail -n1)
    size=$(find "$work/$t/corpus" "${corpus[$t]}" -type f | wc -l)
    printf '%-24s %8s %12s %10s %8s  %s\n' "$t" "$seconds" "${runs:-?}" "${rate:-?}" "$size" "$result"
    if [ "$result" = FAILED ]; then
        grep -E 'ERROR|invariant broken|runtime error|SUMMARY|Test unit written' "$work/$t/log" | head -n 20 >&2 || true
    fi
done
exit "$failed"
