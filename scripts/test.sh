#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full build's suite (unit, usb,
# commands, webdav, frontend, end-to-end), then the unit and WebDAV server tests again under
# ASan+UBSan, then fuzz smoke runs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/bootstrap.sh

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600 -LE e2e)
# The desktop runs drive a real window, pointer and tray: one at a time, so a loaded machine
# cannot starve their waits.
(cd build && ctest --output-on-failure -j 1 --timeout 600 -L e2e)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DSABLO_SANITIZE=ON -DSABLO_DESKTOP=OFF -DSABLO_BENCHMARKS=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -L 'unit|webdav' --timeout 600)

if [ -x scripts/fuzz.sh ]; then
    scripts/fuzz.sh smoke
fi
