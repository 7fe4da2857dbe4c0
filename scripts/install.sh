#!/usr/bin/env bash
# Installs Quillet for the current user, as a desktop application:
#   scripts/install.sh [FOLDER]              (default ~/Quillet)
#   scripts/install.sh --uninstall [FOLDER]
# FOLDER becomes the program folder: the program, launcher/, result/ and the
# service lists good.txt and bad.txt (copied from examples/ only where none
# exist yet). A menu entry starts the program in that folder, so the lists
# beside it are the ones it reads. Uninstalling removes the menu entry, the
# icon, the metainfo, the manual page and the bash completion, and leaves
# FOLDER and its files as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

uninstall=false
if [[ "${1:-}" == "--uninstall" ]]; then
    uninstall=true
    shift
fi
folder="${1:-$HOME/Quillet}"

id=example.quillet.Quillet
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
entry="$data_home/applications/$id.desktop"
metainfo="$data_home/metainfo/$id.metainfo.xml"
icons="$data_home/icons/hicolor"
sizes=(16 24 32 48 64 128 256)
manual="$data_home/man/man1/quillet.1"
completion="${BASH_COMPLETION_USER_DIR:-$data_home/bash-completion}/completions/quillet"

refresh_desktop() {
    if command -v update-desktop-database >/dev/null; then
        update-desktop-database -q "$data_home/applications" || true
    fi
    if command -v gtk-update-icon-cache >/dev/null && [[ -f "$icons/index.theme" ]]; then
        gtk-update-icon-cache -q -t "$icons" || true
    fi
}

if $uninstall; then
    rm -f "$entry" "$metainfo" "$icons/scalable/apps/$id.svg" "$manual" "$completion"
    for size in "${sizes[@]}"; do
        rm -f "$icons/${size}x${size}/apps/$id.png"
    done
    refresh_desktop
    echo "Quillet's menu entry is removed; $folder and its files are left as they are."
    exit 0
fi

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target quillet

mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
cmake --install build/release --prefix "$folder" >/dev/null
for list in good.txt bad.txt; do
    [[ -e "$folder/$list" ]] || cp "examples/$list" "$folder/$list"
done

install -D -m 0644 "data/icons/$id.svg" "$icons/scalable/apps/$id.svg"
for size in "${sizes[@]}"; do
    install -D -m 0644 "data/icons/$id-$size.png" "$icons/${size}x${size}/apps/$id.png"
done
install -D -m 0644 "data/$id.metainfo.xml" "$metainfo"
# "man quillet" and completion of its options in bash, for this user.
install -D -m 0644 "$folder/quillet.1" "$manual"
install -D -m 0644 data/quillet.bash-completion "$completion"

# The desktop entry's values: Path as a string (backslash escaped), Exec as
# a quoted argument ("`$\ escaped inside the quotes, then the string escape).
string_value() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
exec_value() {
    local quoted
    quoted=$(printf '%s' "$1" | sed 's/[\\"`$]/\\&/g')
    string_value "\"$quoted\""
}
mkdir -p "$(dirname "$entry")"
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quillet
Comment=Run a website through a list of web services
Comment[ru]=Прогон сайта по списку веб-сервисов
Icon=$id
Exec=$(exec_value "$folder/quillet")
Path=$(string_value "$folder")
Terminal=false
Categories=Network;WebDevelopment;
Keywords=domain;services;links;
StartupNotify=true
ENTRY
refresh_desktop
echo "Quillet is installed in $folder; its menu entry is $entry."
