#!/usr/bin/env bash
# Installs what is missing, builds, checks format and lint, and runs every test: the full build's suite (unit, usb,
# commands, webdav, frontend, end-to-end), then the unit, usb, commands and WebDAV server tests
# again under ASan+UBSan, the unit, usb and commands tests under ThreadSanitizer, then fuzz smoke
# runs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/bootstrap.sh

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Format and clang-tidy over project code, on the main build's compile database.
lint_start=$SECONDS
scripts/lint.sh build
echo "lint: $((SECONDS - lint_start)) s"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600 -LE e2e)
# The desktop runs drive a real window, pointer and tray: one at a time, so a loaded machine
# cannot starve their waits.
(cd build && ctest --output-on-failure -j 1 --timeout 600 -L e2e)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSABLO_SANITIZE=ON -DSABLO_DESKTOP=OFF -DSABLO_BENCHMARKS=OFF
# The usb tests run under umockdev's preload, which comes before the sanitizer's library.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -L 'unit|usb|commands|webdav' --timeout 600)

scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DSABLO_SANITIZE_THREAD=ON -DSABLO_DESKTOP=OFF -DSABLO_BENCHMARKS=OFF
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/../scripts/tsan.supp" \
    ctest --output-on-failure -j "$jobs" -L 'unit|usb|commands' --timeout 600)

if [ -x scripts/fuzz.sh ]; then
    scripts/fuzz.sh smoke
fi
