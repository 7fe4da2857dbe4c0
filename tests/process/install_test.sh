#!/usr/bin/env bash
# Installs Quillet into a fresh home folder, checks the menu entry, the
# metainfo, the manual page and the bash completion, starts the entry as a desktop launcher does (gio launch: its Exec
# in its Path) from another folder, saves a domain's lists with the keyboard,
# then uninstalls. Needs an X display (the test command runs it in Xvfb).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"
folder="$HOME/My Quillet"
mkdir -p "$folder"
printf 'https://kept.example/site.ru\r\n' >"$folder/good.txt" # the user's own list

"$source_dir/scripts/install.sh" "$folder" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "install"; }
entry="$XDG_DATA_HOME/applications/example.quillet.Quillet.desktop"
metainfo="$XDG_DATA_HOME/metainfo/example.quillet.Quillet.metainfo.xml"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the metainfo does not validate"
[[ -x "$folder/quillet" && -f "$folder/launcher/index.html" && -d "$folder/result" ]] ||
    fail "the program folder is incomplete"
[[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/example.quillet.Quillet.svg" &&
    -f "$XDG_DATA_HOME/icons/hicolor/48x48/apps/example.quillet.Quillet.png" ]] ||
    fail "no icon"
grep -q "https://kept.example/site.ru" "$folder/good.txt" || fail "the user's good.txt was replaced"
[[ -f "$folder/bad.txt" ]] || fail "no bad.txt"
grep -qx 'Path=.*/My Quillet' "$entry" || fail "the entry's Path"

# "man quillet" reads the options as --help gives them.
manual="$XDG_DATA_HOME/man/man1/quillet.1"
page=$(MANPATH="$XDG_DATA_HOME/man" MANWIDTH=80 man -P cat quillet 2>/dev/null) ||
    fail "man quillet"
for option in --domains --lanes --pause --shard --continue --merge --json --help --version; do
    grep -q -- "$option" <<<"$page" || fail "the manual page lacks $option"
done
grep -q "run a website's domain through a list of web services" <<<"$page" ||
    fail "the manual page has no name line"
# Completion in bash: an option from its first letters, the lanes' values.
completion="$XDG_DATA_HOME/bash-completion/completions/quillet"
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quillet
             echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
[[ $(complete_words "$folder/quillet" --co) == "--continue" ]] || fail "--co does not complete"
[[ $(complete_words "$folder/quillet" --sh) == "--shard" ]] || fail "--sh does not complete"
[[ $(complete_words "$folder/quillet" --lanes "") == "1 2 3 4 5 6 7 8" ]] ||
    fail "--lanes does not complete"

# As a launcher: from another folder, the entry's command in its Path.
cd "$work"
NO_AT_BRIDGE=1 gio launch "$entry" &
for _ in $(seq 1 100); do
    window=$(xdotool search --name '^Quillet 1.4 by' 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.2
done
[[ -n "${window:-}" ]] || fail "no main window"
pid=$(xdotool getwindowpid "$window" 2>/dev/null || pgrep -f "$folder/quillet" | head -n 1)
sleep 1
xdotool mousemove 700 400
xdotool key alt+Cyrillic_es # "Сохранить"
for _ in $(seq 1 50); do
    [[ -f "$folder/result/BB-site.ru.txt" ]] && break
    sleep 0.2
done
grep -q "kept.example/site.ru" "$folder/result/BB-site.ru.txt" 2>/dev/null ||
    fail "Сохранить did not write the installed list into the installed result/"
xdotool key ctrl+q
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
pid=""

"$source_dir/scripts/install.sh" --uninstall "$folder" >/dev/null || fail "uninstall"
[[ ! -e "$entry" && ! -e "$metainfo" ]] || fail "uninstall left the entry or the metainfo"
[[ ! -e "$manual" && ! -e "$completion" ]] || fail "uninstall left the manual page or completion"
[[ ! -e "$XDG_DATA_HOME/icons/hicolor/48x48/apps/example.quillet.Quillet.png" ]] ||
    fail "uninstall left the icon"
[[ -x "$folder/quillet" && -f "$folder/good.txt" && -f "$folder/result/BB-site.ru.txt" ]] ||
    fail "uninstall touched the program folder"
echo "install test passed"
