#!/usr/bin/env bash
# Installs what is missing, builds, and starts sablo (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Chromium refuses to run its sandbox as root; only the tests turn it off on their own.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
    echo "run.sh: the web engine's sandbox does not run as root: run as a normal user," >&2
    echo "        or start without the sandbox: QTWEBENGINE_DISABLE_SANDBOX=1 scripts/run.sh" >&2
    exit 1
fi

scripts/bootstrap.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

app=build/platforms/desktop/sablo
if [ ! -x "$app" ]; then
    echo "built:"
    find build -maxdepth 4 -type f -executable -newer CMakeLists.txt -not -path '*/CMakeFiles/*' | sort
    exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # A virtual screen with a window manager (so the page can move the window) and a tray host.
    exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
        command -v openbox >/dev/null && openbox &
        command -v trayer >/dev/null && trayer --edge top --align right --widthtype request --height 32 --SetDockType true &
        exec "$0" "$@"' "$app" "$@"
fi
exec "$app" "$@"
