#!/usr/bin/env bash
# A few hundred random commands on the real player while songs of both kinds play and end (the sound
# devices run flat out into /dev/null, so songs end within a second or two), with a missing and two
# damaged song files in the lists; the messages they bring stand on the panel over the paint box while
# the commands go on. The player must keep responding and end cleanly on Esc;
# a build with ThreadSanitizer makes any data race fail the run (halt_on_error).
#
#   player_random.sh <halvaren> <content dir> <screenshot dir> <steps> [seed]
HALVAREN=$1 CONTENT=$2 SHOTS=$3 STEPS=$4 SEED=${5:-$$}
source "$(dirname "$0")/common.sh"
mkdir -p "$SHOTS"
RANDOM=$SEED
echo "seed $SEED"
BOX_X=19 BOX_Y=115 LINE=13

# The player in a folder of its own, with one song missing and two damaged.
mkdir -p "$E2E_TMP/player/music"
cp "$HALVAREN" "$E2E_TMP/player/halvaren"
cp "$(dirname "$HALVAREN")"/music/*.pt3 "$(dirname "$HALVAREN")"/music/*.it "$E2E_TMP/player/music/"
music="$E2E_TMP/player/music"
rm "$music/$(list_file "$CONTENT/chip_music.list" 4)"
damaged_pt3="$music/$(list_file "$CONTENT/chip_music.list" 6)"
head -c 700 "$damaged_pt3" >"$E2E_TMP/cut" && head -c 400 /dev/urandom >>"$E2E_TMP/cut" && mv "$E2E_TMP/cut" "$damaged_pt3"
head -c 5000 /dev/urandom >"$music/$(list_file "$CONTENT/tracker.list" 3)"

e2e_start_display
export SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=/dev/null
e2e_start_player "$E2E_TMP/player/halvaren"
sleep 1

keys=(space Next Prior Return Up Down Left Right ctrl+Left ctrl+Right Tab ctrl+Tab ctrl+shift+Tab b c v x z B X
      comma period r s F1 question)
# Controls: x y w h
controls=("17 73 31 16" "49 73 32 16" "82 73 31 16" "114 73 31 16" "146 73 31 16"
          "17 329 78 16" "96 329 62 16" "159 329 106 16" "189 73 72 16" "19 59 244 6")
read -r ox oy < <(window_origin)
for step_number in $(seq "$STEPS"); do
    kill -0 "$PLAYER_PID" 2>/dev/null || fail "the player died at step $step_number: $(tail -30 "$E2E_TMP/player.log")"
    case $((RANDOM % 10)) in
        0 | 1 | 2 | 3) xdotool key --window "$WIN" "${keys[RANDOM % ${#keys[@]}]}" ;;
        4 | 5 | 6)
            read -r x y w h <<<"${controls[RANDOM % ${#controls[@]}]}"
            xdotool mousemove $((ox + x + RANDOM % w)) $((oy + y + RANDOM % h)) click 1 ;;
        7 | 8)
            xdotool mousemove $((ox + BOX_X + 30 + RANDOM % 150)) $((oy + BOX_Y + 5 + (RANDOM % 15) * LINE + 6)) \
                click --repeat 2 --delay 50 1 ;;
        9) xdotool mousemove $((ox + 140)) $((oy + 200)) click $((4 + RANDOM % 2)) ;;
    esac
    sleep 0.0$((3 + RANDOM % 5))
    if [ $((step_number % 25)) -eq 0 ]; then
        # Responsive: a tab change starts a transition that changes the picture on every tick.
        xdotool key --window "$WIN" ctrl+Tab
        sleep 0.1
        shot "step-$step_number-a"
        sleep 0.1
        shot "step-$step_number-b"
        [ "$(region_hash "step-$step_number-a" $BOX_X $BOX_Y 244 212)" != "$(region_hash "step-$step_number-b" $BOX_X $BOX_Y 244 212)" ] ||
            fail "the picture stood still at step $step_number"
    fi
done
echo "messages shown: $(message_count)"
e2e_quit_player
grep -q 'ThreadSanitizer' "$E2E_TMP/player.log" && fail "ThreadSanitizer: $(cat "$E2E_TMP/player.log")"
echo "PASS: $STEPS random commands"
