#!/usr/bin/env bash
# A burst of 1000 media-control calls, as a desktop repeating a held media key sends them, with the
# real player under a private X server and a private session bus (run it under dbus-run-session):
# while the player takes the burst, Ctrl+D resizes the window within a second; the burst's last
# volume is the one kept; once it is over the music plays unbroken from a position set on the bus,
# and Esc ends the player within a second. A second run: Esc during a burst of 1000 Next calls ends
# the player within a second.
#
#   media_flood.sh <halvaren> <halvaren-render> <pcm_check> <mpris_flood> <content dir>
HALVAREN=$1 RENDER=$2 PCM_CHECK=$3 FLOOD=$4 CONTENT=$5
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/playerctl.sh"
CHIP_LIST="$CONTENT/chip_music.list"
MUSIC="$(dirname "$HALVAREN")/music"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this under dbus-run-session"

LIMIT_MS=1000  # how long the window may take to answer a key, or Esc to end the player

heard() { stat -c %s "$E2E_TMP/audio.chip"; }
now_ms() { date +%s%3N; }
window_size() { xwininfo -id "$WIN" | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}'; }
# start_flood COUNT MIX [TRACK]: the burst in the background (FLOOD_PID); returns once every call is
# written to the bus, while the player is still taking them.
start_flood() {
    "$FLOOD" "$@" >"$E2E_TMP/flood.log" 2>&1 &
    FLOOD_PID=$!
    E2E_PIDS+=($FLOOD_PID)
    for _ in $(seq 1000); do
        grep -q '^sent ' "$E2E_TMP/flood.log" && return 0
        kill -0 "$FLOOD_PID" 2>/dev/null || break
        sleep 0.01
    done
    fail "the burst was not sent: $(cat "$E2E_TMP/flood.log")"
}
# press_and_time KEY CONDITION...: presses the key, polls the condition (a command) until it holds, for
# at most 5 s; prints the milliseconds from the key to the condition seen, or fails.
press_and_time() {
    local key=$1 start
    shift
    start=$(now_ms)
    xdotool key --window "$WIN" "$key"
    for _ in $(seq 500); do
        if "$@"; then
            echo $(($(now_ms) - start))
            return 0
        fi
        sleep 0.01
    done
    fail "no answer to $key within 5 s"
}
track_id() { pc metadata mpris:trackid | tr -d "'"; }  # playerctl quotes an object path
player_ended() { ! kill -0 "$PLAYER_PID" 2>/dev/null; }
# The window's state as the bus shows it: unchanged for a second once the player has taken the burst.
bus_state() { echo "$(pc status) $(pc volume) $(track_id) $(window_title)"; }

e2e_start_display
e2e_start_player "$HALVAREN"
wait_on_bus
grep -q "media controls are unavailable" "$E2E_TMP/player.log" && fail "$(cat "$E2E_TMP/player.log")"

step "a song plays"
pc play
wait_status Playing
wait_title "$(list_title "$CHIP_LIST" 0)"
small=$(window_size)
[ "$small" = "282x362" ] || fail "the window is $small at start"

step "1000 mixed calls in a burst: Ctrl+D resizes the window within a second while the player takes them"
start_flood 1000 mixed "$(track_id)"
grown() { [ "$(window_size)" = "564x724" ]; }
answer_ms=$(press_and_time ctrl+d grown)
echo "$(head -1 "$E2E_TMP/flood.log"); Ctrl+D answered in $answer_ms ms"
code=0
wait "$FLOOD_PID" || code=$?
cat "$E2E_TMP/flood.log"
[ "$code" -eq 0 ] || fail "not every call of the burst was answered"
[ "$answer_ms" -le "$LIMIT_MS" ] || fail "the window took $answer_ms ms to answer Ctrl+D during the burst"

step "the burst settles: the player still answers, the last volume of the burst is kept"
settle_start=$(now_ms) last="" steady=0
for _ in $(seq 200); do
    state=$(bus_state)
    if [ "$state" = "$last" ]; then
        steady=$((steady + 1))
        [ "$steady" -ge 10 ] && break
    else
        steady=0 last=$state
    fi
    sleep 0.1
done
[ "$steady" -ge 10 ] || fail "the player did not settle within 20 s of the burst: $state"
echo "settled $(($(now_ms) - settle_start - 1000)) ms after the burst's last reply: $state"
# A later value always replaces a waiting one, so the burst's last Volume set is the one kept.
last_volume=$(awk '/^last volume / {print $3}' "$E2E_TMP/flood.log")
[ -n "$last_volume" ] || fail "mpris_flood did not tell its last volume: $(cat "$E2E_TMP/flood.log")"
[ "$(pc volume)" = "$last_volume" ] || fail "volume $(pc volume) after the burst, its last value was $last_volume"
at_start_size() { [ "$(window_size)" = "$small" ]; }
back_ms=$(press_and_time ctrl+d at_start_size)
echo "Ctrl+D (back to 1x) answered in $back_ms ms"
[ "$back_ms" -le "$LIMIT_MS" ] || fail "the window took $back_ms ms to answer Ctrl+D after the burst"

step "once the burst is over: the song plays unbroken from a position set on the bus"
pc volume 1
pc play
wait_status Playing
track=$(track_id)
case "$track" in
    /org/halvaren/track/chip/*) ;;
    *) fail "the chip list no longer plays: track $track" ;;
esac
file=$(list_file "$CHIP_LIST" "${track##*/}")
[ -n "$file" ] || fail "no chip list entry for track $track"
[ "$(pc volume)" = "1.000000" ] || fail "volume $(pc volume) after setting 1"
sleep 0.3  # the device has its new volume
seek_at=$(heard)
pc position 10
# 3 s of sound at 44100 frames of 4 bytes a second after the seek, however slowly the machine runs.
for _ in $(seq 200); do [ "$(heard)" -ge $((seek_at + 3 * 176400)) ] && break; sleep 0.05; done
frame=$((10 * 48828 / 1000))  # 48.828 frames a second
"$RENDER" "$MUSIC/$file" --player-sound -o "$E2E_TMP/from10.wav" --seek-frame "$frame" --seconds 3 --quiet
"$PCM_CHECK" contains "$E2E_TMP/audio.chip" "$seek_at" "$E2E_TMP/from10.wav" 2 ||
    fail "$file was not heard unbroken from 10 s after the burst"
"$PCM_CHECK" music "$E2E_TMP/audio.chip" "$seek_at" 2.5 || fail "a silent stretch after the burst"

step "Esc ends the player within a second"
[ "$(message_count)" -eq 0 ] || fail "messages shown: $(cat "$E2E_TMP/player.log")"
esc_ms=$(press_and_time Escape player_ended)
echo "Esc ended the player in $esc_ms ms"
code=0
wait "$PLAYER_PID" || code=$?
[ "$code" -eq 0 ] || fail "the player ended with $code: $(tail -20 "$E2E_TMP/player.log")"
[ "$esc_ms" -le "$LIMIT_MS" ] || fail "Esc took $esc_ms ms to end the player"

step "another run: Esc during a burst of 1000 Next calls ends the player within a second"
e2e_start_player "$HALVAREN"
wait_on_bus
pc play
wait_status Playing
start_flood 1000 next
esc_ms=$(press_and_time Escape player_ended)
echo "$(head -1 "$E2E_TMP/flood.log"); Esc ended the player in $esc_ms ms"
code=0
wait "$PLAYER_PID" || code=$?
[ "$code" -eq 0 ] || fail "the player ended with $code: $(tail -20 "$E2E_TMP/player.log")"
[ "$esc_ms" -le "$LIMIT_MS" ] || fail "Esc took $esc_ms ms to end the player during the burst"
wait "$FLOOD_PID" || true  # calls the player did not live to answer fail
cat "$E2E_TMP/flood.log"
[ "$(message_count)" -eq 0 ] || fail "messages during the burst: $(cat "$E2E_TMP/player.log")"
echo "PASS: a burst of media-control calls starves neither the window nor the music"
