#!/usr/bin/env bash
# What the real player costs: its CPU time (user + system, per cent of one core) over a few seconds
# idle with the chip-music list shown, playing a chip song, and playing a tracker song, on a private
# X server with the sound written in real time to files by SDL's disk driver.
#
#   bench/player_cpu.sh <halvaren> [seconds per case]
HALVAREN=$1 SECONDS_PER_CASE=${2:-10}
source "$(dirname "$0")/../tests/e2e/common.sh"
e2e_start_display
e2e_start_player "$HALVAREN"
sleep 3  # the list has flown in

ticks() { awk '{print $14 + $15}' "/proc/$PLAYER_PID/stat"; }
measure() {
    local before after
    before=$(ticks)
    sleep "$SECONDS_PER_CASE"
    after=$(ticks)
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$SECONDS_PER_CASE" -v n="$1" \
        'BEGIN { printf "%-28s %5.1f %% of a core\n", n, t * 100 / hz / s }'
}
measure "idle, list shown"
xdotool key --window "$WIN" x  # the first chip song
sleep 1
measure "playing a chip song"
xdotool key --window "$WIN" v ctrl+Tab Down Return
sleep 1
measure "playing a tracker song"
xdotool key --window "$WIN" v
sleep 1
measure "idle again"
e2e_quit_player
