#!/usr/bin/env bash
# Entries that are no song, in a copy of the music folder, under a private X server: a FIFO, a folder,
# an empty file, a missing file, random bytes (and an unreadable file, unless run as root), each in
# place of the first chip-music and the first tracker entry. Starting the entry brings one message (on
# the panel over the list, and as a line on standard error, which is counted here; random bytes named
# .pt3 are a damaged module), no second one follows, the window answers at once (the next entry plays)
# and Esc ends the player with 0. The texts are checked by the window's unit tests; here it is the real
# program with its real event loop.
#
#   player_hostile.sh <halvaren> <content dir>
HALVAREN=$1 CONTENT=$2
source "$(dirname "$0")/common.sh"
MUSIC="$(dirname "$HALVAREN")/music"

e2e_start_display
mkdir -p "$E2E_TMP/copy"
cp "$HALVAREN" "$E2E_TMP/copy/"
PLAYER="$E2E_TMP/copy/$(basename "$HALVAREN")"

# make_entry KIND PATH
make_entry() {
    rm -f "$2"
    case $1 in
        fifo) mkfifo "$2" ;;
        folder) mkdir "$2" ;;
        empty) : >"$2" ;;
        missing) ;;
        random) head -c 5000 /dev/urandom >"$2" ;;
        unreadable) head -c 5000 /dev/urandom >"$2" && chmod 000 "$2" ;;
    esac
}

# wait_message SECONDS: waits for a message; false when none came
wait_message() {
    for _ in $(seq $(($1 * 20))); do
        [ "$(message_count)" -gt 0 ] && return 0
        sleep 0.05
    done
    return 1
}

for list in chip_music tracker; do
    LIST="$CONTENT/$list.list"
    for kind in fifo folder empty missing random unreadable; do
        if [ "$kind" = unreadable ] && [ "$(id -u)" -eq 0 ]; then
            echo "SKIPPED: $list entry 0 unreadable: running as root, a file without permissions stays readable"
            continue
        fi
        step "$list entry 0 is $kind"
        rm -rf "$E2E_TMP/copy/music"
        mkdir "$E2E_TMP/copy/music"
        cp "$MUSIC"/*.pt3 "$MUSIC"/*.it "$E2E_TMP/copy/music/"
        make_entry "$kind" "$E2E_TMP/copy/music/$(list_file "$LIST" 0)"
        e2e_start_player "$PLAYER"
        sleep 0.5
        if [ "$list" = tracker ]; then
            xdotool key --window "$WIN" ctrl+Tab
            sleep 0.2
            xdotool key --window "$WIN" Tab Down Return
        else
            xdotool key --window "$WIN" x
        fi
        wait_message 5 || fail "no message (the window may be frozen)"
        sleep 1
        [ "$(message_count)" -eq 1 ] || fail "$(message_count) messages: $(cat "$E2E_TMP/player.log")"
        xdotool key --window "$WIN" Return  # answers the message
        sleep 1.5
        [ "$(message_count)" -eq 1 ] || fail "another message came after the first: $(cat "$E2E_TMP/player.log")"
        [ "$(window_title)" = "\"Halvaren\" by Tamsor'96-09" ] || fail "the caption says \"$(window_title)\" plays"
        kill -0 "$PLAYER_PID" || fail "the player ended"
        xdotool key --window "$WIN" v b x  # stop, the next entry, play
        wait_title "$(list_title "$LIST" 1)"
        e2e_quit_player
        chmod -R u+rwX "$E2E_TMP/copy/music"
    done
done
echo "PASS: hostile entries"
