#!/bin/sh
# Runs a test program under umockdev-wrapper, which preloads umockdev ahead of everything else.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
