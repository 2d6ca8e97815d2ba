#!/usr/bin/env bash
# Installs what is missing, builds, and starts sablo (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/bootstrap.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

app=build/platforms/desktop/sablo
if [ ! -x "$app" ]; then
    echo "built:"
    find build -maxdepth 4 -type f -executable -newer CMakeLists.txt -not -path '*/CMakeFiles/*' | sort
    exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$app" "$@"
fi
exec "$app" "$@"
