#!/usr/bin/env bash
# The zoomed window on a screen that holds three times its size: Ctrl+D doubles it about its centre,
# the picture is the 1x picture scaled pixel for pixel, its shape is doubled, a double-click at doubled
# coordinates plays the title there (the sound heard is the renderer's), dragging moves it, Ctrl+Plus
# goes to 3x, Ctrl+D toggles between 1x and the last larger factor, Ctrl+Minus steps down; a first
# start where the desktop asks for scaling opens at 2x.
#
#   player_zoom.sh <halvaren> <halvaren-render> <pcm_check> <content dir> <screenshot dir>
HALVAREN=$1 RENDER=$2 PCM_CHECK=$3 CONTENT=$4 SHOTS=$5
source "$(dirname "$0")/common.sh"
mkdir -p "$SHOTS"
CHIP_LIST="$CONTENT/chip_music.list"
BOX_X=19 BOX_Y=115 LINE=13

export E2E_SCREEN=1280x1200x24
e2e_start_display
e2e_start_player "$HALVAREN"

size() { xwininfo -id "$WIN" | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}'; }
centre() { read -r x y < <(window_origin); read -r w h < <(size | tr x ' '); echo "$((x + w / 2)) $((y + h / 2))"; }
# window_shot NAME ZOOM: the window alone, its list's cursor on the first line (the pointer passed
# there), the pointer away from it
window_shot() {
    read -r ox oy < <(window_origin)
    xdotool mousemove $((ox + $2 * (BOX_X + 40))) $((oy + $2 * (BOX_Y + 5 + LINE / 2)))
    sleep 0.2
    xdotool mousemove 5 5
    sleep 0.3
    shot "$1"
    read -r ox oy < <(window_origin)
    convert "$SHOTS/$1.png" -crop "$(size)+$ox+$oy" +repage "$E2E_TMP/$1.png"
}
same_picture() { # same_picture A B: identical pixels
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}

step "1x, then Ctrl+D: twice the size about the same centre, the same picture doubled"
sleep 2.5
[ "$(size)" = "282x362" ] || fail "window size $(size)"
centre1=$(centre)
window_shot zoom-1x 1
xdotool key --window "$WIN" ctrl+d
sleep 0.5
[ "$(size)" = "564x724" ] || fail "Ctrl+D: window size $(size)"
[ "$(centre)" = "$centre1" ] || fail "the centre moved: $(centre), was $centre1"
xwininfo -shape -id "$WIN" | grep -q 'Window shape extents:  560x720+2+2' ||
    fail "the shape is not doubled: $(xwininfo -shape -id "$WIN" | grep -i shape)"
window_shot zoom-2x 2
convert "$E2E_TMP/zoom-1x.png" -scale 200% "$E2E_TMP/zoom-1x-doubled.png"
same_picture "$E2E_TMP/zoom-2x.png" "$E2E_TMP/zoom-1x-doubled.png" || fail "the 2x picture is not the 1x picture doubled"

step "a double-click at doubled coordinates plays the title there"
click_at $((2 * (BOX_X + 40))) $((2 * (BOX_Y + 5 + LINE + LINE / 2))) 2
wait_title "$(list_title "$CHIP_LIST" 1)"
sleep 2
cp "$E2E_TMP/audio.chip" "$E2E_TMP/heard.raw"
"$RENDER" "$(dirname "$HALVAREN")/music/$(list_file "$CHIP_LIST" 1)" --player-sound -o "$E2E_TMP/render.wav" --quiet
"$PCM_CHECK" prefix "$E2E_TMP/heard.raw" "$E2E_TMP/render.wav" 1 || fail "what was heard is not the song"

step "dragging the background moves the zoomed window"
read -r ox oy < <(window_origin)
xdotool mousemove $((ox + 2 * 270)) $((oy + 2 * 200)) mousedown 1
sleep 0.1
xdotool mousemove $((ox + 2 * 270 - 100)) $((oy + 2 * 200 + 60))
sleep 0.2
xdotool mouseup 1
sleep 0.3
read -r mx my < <(window_origin)
[ "$mx" -eq $((ox - 100)) ] && [ "$my" -eq $((oy + 60)) ] || fail "dragged to $mx,$my from $ox,$oy"

step "Ctrl+Plus: 3x; Ctrl+D: 1x and back to 3x; Ctrl+Minus twice: 1x; the song plays on"
centre2=$(centre)
xdotool key --window "$WIN" ctrl+plus
sleep 0.5
[ "$(size)" = "846x1086" ] || fail "Ctrl+Plus: window size $(size)"
[ "$(centre)" = "$centre2" ] || fail "the centre moved: $(centre), was $centre2"
xdotool key --window "$WIN" ctrl+d
sleep 0.5
[ "$(size)" = "282x362" ] || fail "Ctrl+D at 3x: window size $(size)"
xdotool key --window "$WIN" ctrl+d
sleep 0.5
[ "$(size)" = "846x1086" ] || fail "Ctrl+D back to the last larger factor: window size $(size)"
xdotool key --window "$WIN" ctrl+minus ctrl+minus
sleep 0.5
[ "$(size)" = "282x362" ] || fail "Ctrl+Minus twice: window size $(size)"
[ "$(window_title)" = "$(list_title "$CHIP_LIST" 1)" ] || fail "the song stopped: $(window_title)"
e2e_quit_player
grep -qx 'zoom = 1' "$XDG_CONFIG_HOME/halvaren/settings.conf" ||
    fail "the last zoom was not kept: $(cat "$XDG_CONFIG_HOME/halvaren/settings.conf" 2>&1)"

step "a first start where the desktop asks for scaling (GDK_SCALE=2) opens at 2x"
export XDG_CONFIG_HOME="$E2E_TMP/fresh-config"
GDK_SCALE=2 e2e_start_player "$HALVAREN"
sleep 1
[ "$(size)" = "564x724" ] || fail "GDK_SCALE=2: window size $(size)"
e2e_quit_player
echo "PASS: the zoomed player"
