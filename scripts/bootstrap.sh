#!/usr/bin/env bash
# Installs every build and test dependency on a Debian 12 machine. Quick when all is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git curl ca-certificates
  clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost-dev libusb-1.0-0-dev libicu-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
  libbrotli-dev brotli zlib1g-dev uuid-dev libsdl2-dev libmpg123-dev
  golang-github-mozillazg-go-pinyin-dev
  umockdev libumockdev-dev
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  qt6-translations-l10n
  fonts-wqy-microhei python3 python3-fonttools
  chromium xvfb xauth openbox trayer x11-utils
  litmus rclone lighttpd lighttpd-mod-webdav libexpat1-dev
  lame sox libsox-fmt-mp3 mpg123 libjpeg-turbo-progs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node may come from another repository that bundles npm; take Debian's only when there is none.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$here/frontend/package-lock.json" ]; then
  if [ ! -d "$here/frontend/node_modules" ] || [ "$here/frontend/package-lock.json" -nt "$here/frontend/node_modules/.package-lock.json" ]; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund)
  fi
fi
