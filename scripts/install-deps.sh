#!/usr/bin/env bash
# Installs the Debian packages Quillet builds, runs and tests with, and only
# those that are missing: on a machine that has them all it does nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libcanberra-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    bubblewrap xdg-dbus-proxy libx11-dev libxtst-dev
    xvfb xauth dbus-daemon at-spi2-core
    fonts-dejavu-core locales libc-l10n
    clang libclang-rt-14-dev
)
if [[ "${1:-}" == "--with-tools" ]]; then
    # What trying the program by hand under Xvfb needs on top.
    packages+=(imagemagick xdotool x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing missing packages: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
