#!/usr/bin/env bash
# The own-music list filled from outside, each way files can come: a folder as the first start's
# argument (read recursively: a PT3, a PT2, an STP one folder deeper, an IT; a damaged PT3 named once
# and left out; a text file ignored), a file dropped on the window (XDND, as a file manager drops), the
# desktop's media controls (OpenUri with a file URI; other URIs refused with the reason) and a second
# start's argument, handed to the first window while the second ends at once. Each opened file plays:
# the window's title becomes the song's title and what is heard is the renderer's sound. The list file
# keeps the playable files; after a restart they are still listed under MY MUSIC, while the window opens
# on the chip-music list with nothing playing. Run it under dbus-run-session.
#
#   open_paths.sh <halvaren> <halvaren-render> <pcm_check> <xdnd_drop> <make_songs> <screenshot dir>
HALVAREN=$1 RENDER=$2 PCM_CHECK=$3 DROP=$4 MAKE_SONGS=$5 SHOTS=$6
source "$(dirname "$0")/common.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this under dbus-run-session"
mkdir -p "$SHOTS"
APP_TITLE="\"Halvaren\" by Tamsor'96-09"
LIST="$E2E_TMP/data/halvaren/own-music.list"
TAB_ROW="17 329 248 16" BOX="19 115 244 212"

open_uri() { # open_uri URI: the reply (or the error) of OpenUri
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.halvaren /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Player.OpenUri "string:$1" 2>&1
}
root_property() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.halvaren /org/mpris/MediaPlayer2 \
        org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 "string:$1" 2>&1
}
listed() { grep -v '^#' "$LIST" 2>/dev/null || true; }  # the list file's songs, one a line
listed_count() { listed | grep -c . || true; }
wait_listed() { # wait_listed COUNT: the list file holds COUNT songs, each measured
    for _ in $(seq 100); do
        [ "$(listed_count)" -eq "$1" ] && ! listed | awk -F'\t' '$3 < 0 {bad = 1} END {exit !bad}' && return 0
        sleep 0.05
    done
    fail "the list file holds $(listed_count) songs, not $1 measured: $(cat "$LIST" 2>/dev/null)"
}
entry() { listed | awk -F'\t' -v p="$1" '$1 == p {print $2 "|" $4}'; }  # entry PATH: "kind|title"
named() { grep -cF ": $1" "$E2E_TMP/player.log" || true; }  # named PATH: lines of the log naming it
heard() { stat -c %s "$E2E_TMP/audio.$1" 2>/dev/null || echo 0; }  # heard chip|tracker: bytes so far
# same_sound OUTPUT OFFSET FILE: the song's first second, as the renderer makes it, is heard after OFFSET
same_sound() {
    sleep 1.5
    "$RENDER" "$3" --player-sound -o "$E2E_TMP/render.wav" --seconds 3 --quiet
    "$PCM_CHECK" contains "$E2E_TMP/audio.$1" "$2" "$E2E_TMP/render.wav" 1 || fail "what was heard is not $3"
}

e2e_start_display
OWN="$E2E_TMP/own music" MORE="$E2E_TMP/more"
"$MAKE_SONGS" "$OWN" "$MORE" || fail "the songs were not written"
FIRST="$OWN/01 own chip.pt3" BROKEN="$OWN/broken.pt3"
DROPPED="$MORE/dropped.pt3" SENT="$MORE/Ünïcode #2 100%.it" HANDED="$MORE/handed.pt3"
cd "$E2E_TMP"

step "a folder as the first start's argument: its songs listed, the first played, the damaged one named once"
e2e_start_player "$HALVAREN" "own music/deeper/.."
wait_title "Own Chip"
sleep 2.5
cp "$E2E_TMP/audio.chip" "$E2E_TMP/heard.raw"
shot 01-folder-playing
"$RENDER" "$FIRST" --player-sound -o "$E2E_TMP/first.wav" --quiet
"$PCM_CHECK" prefix "$E2E_TMP/heard.raw" "$E2E_TMP/first.wav" 1.5 || fail "what was heard is not $FIRST"
wait_listed 4
expected="$OWN/01 own chip.pt3	chip|Own Chip
$OWN/02 own pt2.pt2	chip|Own Pt2
$OWN/04 own tracker.it	tracker|Own Tracker
$OWN/deeper/03 own stp.stp	chip|Own Stp"
[ "$(listed | awk -F'\t' '{print $1 "\t" $2 "|" $4}' | sort)" = "$expected" ] || fail "the list file: $(cat "$LIST")"
# 64 rows of 8 frames, 48.828 frames a second
[ "$(listed | awk -F'\t' -v p="$FIRST" '$1 == p {print $3}')" = $((64 * 8 * 1000000 / 48828)) ] || fail "the first song's length: $(cat "$LIST")"
[ "$(named "$BROKEN")" -eq 1 ] || fail "broken.pt3 was named $(named "$BROKEN") times: $(cat "$E2E_TMP/player.log")"
grep -qE "^halvaren: Damaged module.*: $BROKEN\$" "$E2E_TMP/player.log" || fail "no reason for broken.pt3: $(cat "$E2E_TMP/player.log")"
grep -q "notes.txt" "$E2E_TMP/player.log" "$LIST" && fail "the text file was taken for a song"

step "a drop of a file on the window: added and played, its Windows-1251 title shown right"
chip_at=$(heard chip)
"$DROP" --window "$WIN" "more/dropped.pt3" || fail "the drop did not finish"
wait_title "Привет"
same_sound chip "$chip_at" "$DROPPED"
wait_listed 5
[ "$(entry "$DROPPED")" = "chip|Привет" ] || fail "the dropped file's entry: $(cat "$LIST")"
step "a drop on the window found by its (UTF-8) name; a window that takes no drops refuses"
"$DROP" --name "Привет" "$FIRST" || fail "the drop by name did not finish"
wait_title "Own Chip"
"$DROP" --window "$(xwininfo -root | awk '/Window id:/ {print $4}')" "$FIRST" 2>"$E2E_TMP/refused.txt" &&
    fail "a drop on the root window, which takes none, succeeded"
grep -q "takes no drops" "$E2E_TMP/refused.txt" || fail "the refused drop said: $(cat "$E2E_TMP/refused.txt")"
wait_listed 5

step "the media controls: a file URI is added and played, anything else is refused with its reason"
for _ in $(seq 100); do root_property SupportedUriSchemes | grep -q '"file"' && break; sleep 0.05; done
root_property SupportedUriSchemes | grep -q '"file"' || fail "schemes: $(root_property SupportedUriSchemes)"
root_property SupportedMimeTypes | grep -q '"audio/x-pt3"' || fail "MIME types: $(root_property SupportedMimeTypes)"
tracker_at=$(heard tracker)
open_uri "file://localhost$E2E_TMP/more/%C3%9Cn%C3%AFcode%20%232%20100%25.it" >/dev/null || fail "OpenUri refused a file URI"
wait_title "Sent Tracker"
same_sound tracker "$tracker_at" "$SENT"
wait_listed 6
[ "$(entry "$SENT")" = "tracker|Sent Tracker" ] || fail "the sent file's entry: $(cat "$LIST")"
for uri in "http://example.org/song.it" "song.it" "file:song.it" "file:///a%zz.it" "file://elsewhere.example/x.it"; do
    reply=$(open_uri "$uri") && fail "OpenUri took $uri"
    echo "$uri: $reply"
    echo "$reply" | grep -q "InvalidArgs" || fail "OpenUri $uri: $reply"
done
reply=$(open_uri "http://example.org/song.it") || true
echo "$reply" | grep -q "only file URIs" || fail "the refusal of http names no reason: $reply"
sleep 0.7
[ "$(listed_count)" -eq 6 ] && [ "$(window_title)" = "Sent Tracker" ] || fail "a refused URI was opened: $(cat "$LIST")"

step "a second start with a file hands it to the first window, which adds and plays it; the second ends"
chip_at=$(heard chip)
started=$(date +%s%N)
timeout 10 "$HALVAREN" "more/handed.pt3" >"$E2E_TMP/second.log" 2>&1 || fail "the second start failed: $(cat "$E2E_TMP/second.log")"
echo "the second start ended after $(( ($(date +%s%N) - started) / 1000000 )) ms"
wait_title "Handed Chip"
same_sound chip "$chip_at" "$HANDED"
wait_listed 7
[ "$(entry "$HANDED")" = "chip|Handed Chip" ] || fail "the handed file's entry: $(cat "$LIST")"
kill -0 "$PLAYER_PID" || fail "the first player ended"
shot 02-my-music
[ "$(region_hash 01-folder-playing $TAB_ROW)" = "$(region_hash 02-my-music $TAB_ROW)" ] ||
    fail "the folder's song did not play from the MY MUSIC tab"

step "a second start without arguments only brings the first forward"
cp "$LIST" "$E2E_TMP/kept.list"
timeout 10 "$HALVAREN" || fail "the plain second start failed"
sleep 1
cmp -s "$LIST" "$E2E_TMP/kept.list" && [ "$(window_title)" = "Handed Chip" ] || fail "a plain second start opened something"
[ "$(named "$BROKEN")" -eq 1 ] || fail "broken.pt3 was named again"
e2e_quit_player
cmp -s "$LIST" "$E2E_TMP/kept.list" || fail "the list file changed on quitting: $(cat "$LIST")"

step "a restart without arguments: the chip-music list first, nothing playing, the own songs under MY MUSIC"
rm -f "$E2E_TMP"/audio.*
e2e_start_player "$HALVAREN"
sleep 2.5
shot 03-restarted
[ "$(window_title)" = "$APP_TITLE" ] || fail "after a restart the title is \"$(window_title)\""
for output in chip tracker; do
    [ ! -e "$E2E_TMP/audio.$output" ] || "$PCM_CHECK" silent "$E2E_TMP/audio.$output" 0 || fail "sound after a restart"
done
xdotool key --window "$WIN" ctrl+Tab
sleep 0.3
xdotool key --window "$WIN" ctrl+Tab
sleep 2.5
shot 04-restarted-my-music
[ "$(region_hash 03-restarted $TAB_ROW)" != "$(region_hash 04-restarted-my-music $TAB_ROW)" ] || fail "the tabs did not change"
[ "$(region_hash 02-my-music $TAB_ROW)" = "$(region_hash 04-restarted-my-music $TAB_ROW)" ] ||
    fail "two Ctrl+Tab did not show MY MUSIC"
[ "$(region_hash 03-restarted $BOX)" != "$(region_hash 04-restarted-my-music $BOX)" ] || fail "the list box did not change"
cmp -s "$LIST" "$E2E_TMP/kept.list" || fail "the list file changed after a restart: $(cat "$LIST")"
[ "$(window_title)" = "$APP_TITLE" ] || fail "showing MY MUSIC started a song"
[ "$(named "$BROKEN")" -eq 0 ] || fail "broken.pt3 was named after a restart"
e2e_quit_player
echo "PASS"
