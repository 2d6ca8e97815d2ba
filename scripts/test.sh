#!/usr/bin/env bash
# Installs what is missing, builds, checks format and lint, and runs every test: the full build's suite (unit, usb,
# commands, webdav, frontend, end-to-end), then the unit, usb, commands and WebDAV server tests
# again under ASan+UBSan, the unit, usb and commands tests under ThreadSanitizer, then fuzz smoke
# runs. Each stage prints its time as it ends, so a slow run says where its time went.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# stage NAME COMMAND...: runs COMMAND, then prints "NAME: N s"; a failing command ends the run.
stage() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "$name: $((SECONDS - start)) s"
}

stage bootstrap scripts/bootstrap.sh

jobs=$(nproc)
stage build scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Format and clang-tidy over project code, on the main build's compile database.
stage lint scripts/lint.sh build
suite() { (cd build && ctest --output-on-failure -j "$jobs" --timeout 600 -LE e2e); }
stage tests suite
# The desktop runs drive a real window, pointer and tray: one at a time, so a loaded machine
# cannot starve their waits.
desktop_runs() { (cd build && ctest --output-on-failure -j 1 --timeout 600 -L e2e); }
stage e2e desktop_runs

stage asan-build scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSABLO_SANITIZE=ON -DSABLO_DESKTOP=OFF -DSABLO_BENCHMARKS=OFF
# The usb tests run under umockdev's preload, which comes before the sanitizer's library.
asan_tests() {
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --output-on-failure -j "$jobs" -L 'unit|usb|commands|webdav' --timeout 600)
}
stage asan-tests asan_tests

stage tsan-build scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DSABLO_SANITIZE_THREAD=ON -DSABLO_DESKTOP=OFF -DSABLO_BENCHMARKS=OFF
tsan_tests() {
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../scripts/tsan.supp" \
        ctest --output-on-failure -j "$jobs" -L 'unit|usb|commands' --timeout 600)
}
stage tsan-tests tsan_tests

if [ -x scripts/fuzz.sh ]; then
    stage fuzz scripts/fuzz.sh smoke
fi
