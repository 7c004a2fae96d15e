#!/usr/bin/env bash
# cmake --install puts the player and the renderer (stripped) in bin, the music in share/halvaren/music,
# a desktop entry, an icon and the manual pages in place; started from elsewhere, the installed player
# finds its music from its own folder.
#
#   installed_player.sh <build dir> <content dir>
BUILD=$1 CONTENT=$2
source "$(dirname "$0")/common.sh"
PREFIX="$E2E_TMP/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
for f in bin/halvaren bin/halvaren-render share/applications/halvaren.desktop \
         share/icons/hicolor/scalable/apps/halvaren.svg share/man/man1/halvaren.1 share/man/man1/halvaren-render.1; do
    [ -e "$PREFIX/$f" ] || fail "not installed: $f"
done
for exe in halvaren halvaren-render; do
    [ -x "$PREFIX/bin/$exe" ] && [ ! -L "$PREFIX/bin/$exe" ] || fail "bin/$exe is not an executable file"
    readelf -S "$PREFIX/bin/$exe" >"$E2E_TMP/sections"
    grep -q '\.text' "$E2E_TMP/sections" || fail "readelf read no sections of bin/$exe"
    grep -qE '\.symtab|\.debug_info' "$E2E_TMP/sections" && fail "bin/$exe is not stripped"
    [[ "$("$PREFIX/bin/$exe" --version)" =~ ^$exe\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$exe --version"
done
for page in halvaren halvaren-render; do
    grep -q "^\.TH ${page^^} 1" "$PREFIX/share/man/man1/$page.1" || fail "man page $page(1)"
done
for list in chip_music tracker; do
    grep -v '^#' "$CONTENT/$list.list" | awk -F' [|] ' '{print $1}' | while read -r file; do
        [ -f "$PREFIX/share/halvaren/music/$file" ] || fail "not installed: share/halvaren/music/$file"
    done
done
grep -q '^Exec=halvaren %F$' "$PREFIX/share/applications/halvaren.desktop" || fail "desktop entry"

e2e_start_display
cd "$E2E_TMP"
e2e_start_player "$PREFIX/bin/halvaren"
xdotool key --window "$WIN" x
wait_title "$(list_title "$CONTENT/chip_music.list" 0)"
e2e_quit_player
echo "PASS: the installed player"
