#!/usr/bin/env bash
# cmake --install puts the player, its music, a link in bin, a desktop entry and an icon in place;
# started through the link from elsewhere, the player finds its music.
#
#   installed_player.sh <build dir> <content dir>
BUILD=$1 CONTENT=$2
source "$(dirname "$0")/common.sh"
PREFIX="$E2E_TMP/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
for f in bin/halvaren bin/halvaren-render lib/halvaren/halvaren share/applications/halvaren.desktop \
         share/icons/hicolor/scalable/apps/halvaren.svg; do
    [ -e "$PREFIX/$f" ] || fail "not installed: $f"
done
[ -L "$PREFIX/bin/halvaren" ] || fail "bin/halvaren is not a link"
for list in chip_music tracker; do
    grep -v '^#' "$CONTENT/$list.list" | awk -F' [|] ' '{print $1}' | while read -r file; do
        [ -f "$PREFIX/lib/halvaren/music/$file" ] || fail "not installed: music/$file"
    done
done
grep -q '^Exec=halvaren$' "$PREFIX/share/applications/halvaren.desktop" || fail "desktop entry"

e2e_start_display
cd "$E2E_TMP"
e2e_start_player "$PREFIX/bin/halvaren"
xdotool key --window "$WIN" x
wait_title "$(list_title "$CONTENT/chip_music.list" 0)"
e2e_quit_player
echo "PASS: the installed player"
