#!/usr/bin/env bash
# Installs the Debian packages Quillet needs, and only those that are
# missing: on a machine that has them all it does nothing.
#   install-deps.sh        what building and running the program needs
#   install-deps.sh test   that, and what the tests, benchmarks and fuzz
#                          targets need
#   install-deps.sh tools  that, and what trying the program by hand under
#                          Xvfb needs
set -euo pipefail

packages=(
    build-essential cmake pkg-config help2man
    libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libcanberra-dev libsqlite3-dev
    bubblewrap xdg-dbus-proxy
)
case "${1:-run}" in
run) ;;
test | tools)
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxtst-dev
        xvfb xauth xdotool dbus-daemon at-spi2-core
        fonts-dejavu-core locales libc-l10n openssl socat
        # The proxies of the tests: tinyproxy's program alone (the tinyproxy
        # package also starts a system service), and microsocks.
        tinyproxy-bin microsocks
        clang libclang-rt-14-dev
        desktop-file-utils appstream man-db
        slurm-wlm munge python3
    )
    if [[ "${1}" == tools ]]; then
        packages+=(imagemagick x11-utils openbox)
    fi
    ;;
*)
    echo "usage: $0 [run|test|tools]" >&2
    exit 2
    ;;
esac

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
