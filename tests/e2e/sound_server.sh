#!/usr/bin/env bash
# The player and the renderer through a real sound server: a private PulseAudio daemon with a null
# sink, its monitor recorded. A song played is the render, sample for sample, through the renderer on
# a quiet machine and on a busy one, and through the window; the server killed in the middle of a chip
# song and of a tracker song: one message, and music again once it is back, from about where it
# stopped; the player started before the server: both kinds of song play once it runs; the
# renderer's --play ends with exit 5 when its server dies.
#
#   sound_server.sh <halvaren> <halvaren-render> <pcm_check> <content dir>
HALVAREN=$1 RENDER=$2 PCM_CHECK=$3 CONTENT=$4
source "$(dirname "$0")/common.sh"
command -v pulseaudio >/dev/null && command -v parec >/dev/null || fail "pulseaudio and parec are needed"
MUSIC="$(dirname "$HALVAREN")/music"
CHIP_LIST="$CONTENT/chip_music.list"
TRACKER_LIST="$CONTENT/tracker.list"
BOX_X=19 BOX_Y=115 LINE=13

e2e_start_display
unset SDL_DISKAUDIOFILE
export SDL_AUDIODRIVER=pulseaudio
source "$(dirname "$0")/pulse.sh"
pulse_start

now() { date +%s.%N; }
seconds_since() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.2f", a - b }'; }
bytes() { stat -c %s "$1"; }
double_click_line() { # the pointer moves onto the line first: the list follows the pointer's moves
    read -r ox oy < <(window_origin)
    xdotool mousemove $((ox + BOX_X + 60)) $((oy + BOX_Y + 100))
    sleep 0.1
    click_at $((BOX_X + 40)) $((BOX_Y + 5 + LINE * $1 + LINE / 2)) 2
}
messages() { message_count; }
MESSAGES_SEEN=0
# wait_boxes N: waits until N new messages have come, and a moment more to see that no other comes.
wait_boxes() {
    for _ in $(seq 100); do [ $(($(messages) - MESSAGES_SEEN)) -ge "$1" ] && break; sleep 0.1; done
    sleep 1
    local n
    n=$(($(messages) - MESSAGES_SEEN))
    [ "$n" -eq "$1" ] || fail "$n messages, not $1: $(cat "$E2E_TMP/player.log")"
}
# Esc answers the message on the panel.
close_boxes() { xdotool key --window "$WIN" Escape; MESSAGES_SEEN=$(messages); sleep 0.3; }

# A chip song's last seconds (about twelve, from a frame to its end) through halvaren-render --play.
CHIP_SONG="$MUSIC/$(list_file "$CHIP_LIST" 14)"
IFS=: read -r minutes seconds < <(list_length "$CHIP_LIST" 14)
TAIL_FRAME=$(((10#$minutes * 60 + 10#$seconds - 12) * 48828 / 1000))
"$RENDER" "$CHIP_SONG" --player-sound --seek-frame $TAIL_FRAME -o "$E2E_TMP/tail.wav" --quiet
play_tail() { # play_tail NAME
    pulse_record "$E2E_TMP/$1.raw"
    "$RENDER" "$CHIP_SONG" --seek-frame $TAIL_FRAME --play --quiet || fail "--play ended with $?"
    pulse_record_stop
}

step "halvaren-render --play: the render, sample for sample, to its last sample"
play_tail quiet
"$PCM_CHECK" whole "$E2E_TMP/quiet.raw" "$E2E_TMP/tail.wav" || fail "what was heard is not the render"

step "the same on a busy machine (two busy loops)"
busy_start
play_tail busy
busy_stop
"$PCM_CHECK" whole "$E2E_TMP/busy.raw" "$E2E_TMP/tail.wav" || fail "what was heard on a busy machine is not the render"

step "halvaren-render --play ends with exit 5 and the reason when its server goes away"
for song in "$CHIP_SONG" "$MUSIC/$(list_file "$TRACKER_LIST" 0)"; do
    "$RENDER" "$song" --play --quiet 2>"$E2E_TMP/play.err" &
    play_pid=$!
    sleep 1.5
    pulse_kill
    code=0
    for _ in $(seq 50); do kill -0 $play_pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $play_pid 2>/dev/null && { kill $play_pid; fail "--play of $song runs on without its server"; }
    wait $play_pid || code=$?
    [ "$code" -eq 5 ] || fail "--play of $song ended with $code: $(cat "$E2E_TMP/play.err")"
    grep -q "went away" "$E2E_TMP/play.err" || fail "no reason given: $(cat "$E2E_TMP/play.err")"
    pulse_start
done

step "the window: a chip song is the render, sample for sample, to its last sample"
e2e_start_player "$HALVAREN"
MESSAGES_SEEN=0
sleep 1
SHORT=6  # the shortest song (0:47); the list goes on with the next one when it ends
"$RENDER" "$MUSIC/$(list_file "$CHIP_LIST" $SHORT)" --player-sound -o "$E2E_TMP/short.wav" --quiet
pulse_record "$E2E_TMP/short.raw"
double_click_line $SHORT
wait_title "$(list_title "$CHIP_LIST" $SHORT)"
for _ in $(seq 700); do [ "$(window_title)" = "$(list_title "$CHIP_LIST" $SHORT)" ] || break; sleep 0.1; done
[ "$(window_title)" = "$(list_title "$CHIP_LIST" $((SHORT + 1)))" ] || fail "the song did not end and go on to the next"
pulse_record_stop
"$PCM_CHECK" whole "$E2E_TMP/short.raw" "$E2E_TMP/short.wav" || fail "the window's song is not the render"

step "the window: the first seconds of a chip song"
pulse_record "$E2E_TMP/window.raw"
double_click_line 1
started=$(now)
wait_title "$(list_title "$CHIP_LIST" 1)"
"$RENDER" "$MUSIC/$(list_file "$CHIP_LIST" 1)" --player-sound -o "$E2E_TMP/chip.wav" --quiet
sleep 4

step "the server killed in the middle of the chip song: one message, then the song goes on"
pulse_record_stop
"$PCM_CHECK" whole "$E2E_TMP/window.raw" "$E2E_TMP/chip.wav" 3 || fail "the window's sound is not the render"
killed_at=$(seconds_since "$started")
pulse_kill
wait_boxes 1
[ "$(window_title)" = "$(list_title "$CHIP_LIST" 1)" ] || fail "the title changed while the song waits"
sleep 2
wait_boxes 1
pulse_start
pulse_record "$E2E_TMP/chip-back.raw"
sleep 4
pulse_record_stop
"$PCM_CHECK" music "$E2E_TMP/chip-back.raw" 0 2 || fail "no music after the server came back"
# The chip song goes on from the start of a frame it had reached: sample for sample the render from
# that frame, which no other frame's render matches.
resumed=""
for frame in $(awk -v t="$killed_at" 'BEGIN { for (f = int((t - 1.5) * 50); f <= (t + 0.5) * 50; ++f) print f }'); do
    "$RENDER" "$MUSIC/$(list_file "$CHIP_LIST" 1)" --player-sound --seek-frame "$frame" --seconds 3 -o "$E2E_TMP/from.wav" --quiet
    # The recorder may start a moment after the output has found the server again.
    if "$PCM_CHECK" resumes "$E2E_TMP/chip-back.raw" "$E2E_TMP/from.wav" 0 0 1.5 >/dev/null 2>&1; then
        resumed=$frame
        break
    fi
done
[ -n "$resumed" ] || fail "the chip song did not go on from a frame near $killed_at s"
echo "the chip song went on from frame $resumed (stopped at about $killed_at s)"
close_boxes

step "the server killed in the middle of a tracker song: one message, then the song goes on"
xdotool key --window "$WIN" ctrl+Tab
sleep 2
double_click_line 1
started=$(now)
wait_title "$(list_title "$TRACKER_LIST" 1)"
"$RENDER" "$MUSIC/$(list_file "$TRACKER_LIST" 1)" --player-sound -o "$E2E_TMP/tracker.wav" --quiet
sleep 4
killed_at=$(seconds_since "$started")
pulse_kill
wait_boxes 1
sleep 2
wait_boxes 1
pulse_start
pulse_record "$E2E_TMP/tracker-back.raw"
sleep 5
pulse_record_stop
"$PCM_CHECK" music "$E2E_TMP/tracker-back.raw" 0 2 || fail "no music after the server came back"
"$PCM_CHECK" resumes "$E2E_TMP/tracker-back.raw" "$E2E_TMP/tracker.wav" 0 "$killed_at" 1.5 ||
    fail "the tracker song did not go on"
close_boxes
e2e_quit_player

step "the player started before the server: once it runs, chip and tracker songs play"
pulse_kill
e2e_start_player "$HALVAREN"
MESSAGES_SEEN=0
wait_boxes 1  # the tracker output cannot start
close_boxes
pulse_start
late_song_plays() { # late_song_plays KIND LIST: the list's third song, double-clicked, is heard
    pulse_record "$E2E_TMP/late-$1.raw"
    double_click_line 2
    wait_title "$(list_title "$2" 2)"
    sleep 3
    pulse_record_stop
    "$PCM_CHECK" music "$E2E_TMP/late-$1.raw" 0 2 || fail "no $1 music from a player started before the server"
    [ "$(messages)" -eq "$MESSAGES_SEEN" ] || fail "a message for a $1 song that plays: $(cat "$E2E_TMP/player.log")"
}
late_song_plays chip "$CHIP_LIST"
xdotool key --window "$WIN" ctrl+Tab
sleep 2
late_song_plays tracker "$TRACKER_LIST"
e2e_quit_player
echo "PASS: the sound server"
