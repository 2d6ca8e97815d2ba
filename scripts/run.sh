#!/usr/bin/env bash
# Installs what is missing, builds, and starts sablo (under Xvfb when there is no display).
#   scripts/run.sh [--emulated-player] [application arguments…]
# With --emulated-player, the application meets a sample player on an emulated USB bus instead of
# a real one: songs with Chinese, Japanese and Latin titles on both memory units, one garbled
# title and a playlist, made afresh under build/emulated-player-sample when missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

emulated=false
if [ "${1:-}" = "--emulated-player" ]; then
    emulated=true
    shift
fi

scripts/bootstrap.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

app=build/platforms/desktop/sablo
if [ ! -x "$app" ]; then
    echo "built:"
    find build -maxdepth 4 -type f -executable -newer CMakeLists.txt -not -path '*/CMakeFiles/*' | sort
    exit 0
fi

# Chromium's sandbox does not run as root, and a fresh machine is often a root shell (a container,
# a VM). The window shows only the embedded page; links open in the system browser.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
    echo "run.sh: running as root: the web engine's sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1)" >&2
fi

command=("$app" "$@")
if $emulated; then
    host=build/tools/emulated-player-host/sablo-emulated-player-host
    if [ ! -x "$host" ]; then
        echo "run.sh: the emulated player's host was not built (it needs umockdev: scripts/bootstrap.sh installs it)" >&2
        exit 1
    fi
    sample=build/emulated-player-sample
    tools/emulated-player-host/sample/make-sample.sh "$sample"
    # Only the application sees the emulated bus; its sound goes to SDL's silent output.
    command=("$host" --only-program --fixture "$sample/library.json" -- "${command[@]}")
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # A virtual screen with a window manager (so the page can move the window) and a tray host.
    exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
        command -v openbox >/dev/null && openbox &
        command -v trayer >/dev/null && trayer --edge top --align right --widthtype request --height 32 --SetDockType true &
        exec "$0" "$@"' "${command[@]}"
fi
exec "${command[@]}"
