#!/usr/bin/env bash
# The player as a user meets it, under a private X server: the window, a double-click on a title
# (the sound heard is the renderer's through the player's sound path, sample for sample), pause,
# next, the tabs, the credits and their Shift stop, dragging, minimise and a second start, a missing
# song, and Esc.
#
#   player_scenario.sh <halvaren> <halvaren-render> <pcm_check> <content dir> <screenshot dir>
HALVAREN=$1 RENDER=$2 PCM_CHECK=$3 CONTENT=$4 SHOTS=$5
source "$(dirname "$0")/common.sh"
mkdir -p "$SHOTS"
CHIP_LIST="$CONTENT/chip_music.list"
BOX_X=19 BOX_Y=115 LINE=13

e2e_start_display
e2e_start_player "$HALVAREN"

step "the window: size, shape, centred, the chip-music list flying in"
sleep 0.3
shot 01-flying-in
geometry=$(xwininfo -id "$WIN" | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}')
[ "$geometry" = "282x362" ] || fail "window size $geometry"
xwininfo -shape -id "$WIN" | grep -q 'Window shape extents:  280x360+1+1' || fail "the window is not shaped: $(xwininfo -shape -id "$WIN" | grep -i shape)"
read -r ox oy < <(window_origin)
[ "$ox" -eq $(((1024 - 282) / 2)) ] && [ "$oy" -eq $(((768 - 362) / 2)) ] || fail "not centred: $ox,$oy"
[ "$(window_title)" = "\"Halvaren\" by Tamsor'96-09" ] || fail "caption $(window_title)"
sleep 2
shot 02-list
[ "$(region_hash 01-flying-in $BOX_X $BOX_Y 244 212)" != "$(region_hash 02-list $BOX_X $BOX_Y 244 212)" ] || fail "the list did not fly in"

step "a double-click on a title plays it"
click_at $((BOX_X + 40)) $((BOX_Y + 5 + LINE + LINE / 2)) 2
title=$(list_title "$CHIP_LIST" 1)
wait_title "$title"
sleep 2.5
shot 03-playing
cp "$E2E_TMP/audio.chip" "$E2E_TMP/heard.raw"
"$RENDER" "$(dirname "$HALVAREN")/music/$(list_file "$CHIP_LIST" 1)" --player-sound -o "$E2E_TMP/render.wav" --quiet
"$PCM_CHECK" prefix "$E2E_TMP/heard.raw" "$E2E_TMP/render.wav" 1.5 || fail "what was heard is not the song"
[ "$(region_hash 02-list 17 33 248 26)" != "$(region_hash 03-playing 17 33 248 26)" ] || fail "the info panel shows no title"

step "Space pauses and resumes"
xdotool key --window "$WIN" space
sleep 0.4
paused_at=$(stat -c %s "$E2E_TMP/audio.chip")
sleep 1
shot 04-paused
"$PCM_CHECK" silent "$E2E_TMP/audio.chip" "$paused_at" || fail "sound while paused"
xdotool key --window "$WIN" space
sleep 0.6
resumed_at=$(stat -c %s "$E2E_TMP/audio.chip")
sleep 0.8
"$PCM_CHECK" sound "$E2E_TMP/audio.chip" "$resumed_at" || fail "no sound after resuming"

step "Page Down plays the next song"
xdotool key --window "$WIN" Next
wait_title "$(list_title "$CHIP_LIST" 2)"
shot 05-next

step "Ctrl+Tab switches tabs; the credits scroll and stop while Shift is held"
xdotool key --window "$WIN" ctrl+Tab
sleep 2
shot 06-trackers
[ "$(region_hash 05-next 17 329 248 16)" != "$(region_hash 06-trackers 17 329 248 16)" ] || fail "the tabs did not change"
xdotool key --window "$WIN" ctrl+Tab  # the own-music list, then the credits
sleep 0.3
xdotool key --window "$WIN" ctrl+Tab
sleep 2.5
shot 07-credits-a
sleep 0.5
shot 07-credits-b
[ "$(region_hash 07-credits-a $BOX_X $BOX_Y 244 212)" != "$(region_hash 07-credits-b $BOX_X $BOX_Y 244 212)" ] || fail "the credits do not scroll"
xdotool keydown Shift_L
sleep 0.3
shot 08-shift-a
sleep 0.5
shot 08-shift-b
xdotool keyup Shift_L
[ "$(region_hash 08-shift-a $BOX_X $BOX_Y 244 212)" = "$(region_hash 08-shift-b $BOX_X $BOX_Y 244 212)" ] || fail "the credits scroll while Shift is held"

step "dragging moves the window by its background only"
read -r ox oy < <(window_origin)
xdotool mousemove $((ox + 100)) $((oy + 20)) mousedown 1
sleep 0.1
xdotool mousemove_relative 40 30
sleep 0.2
xdotool mousemove_relative 10 0
sleep 0.2
xdotool mouseup 1
sleep 0.3
read -r nx ny < <(window_origin)
[ "$nx" -eq $((ox + 50)) ] && [ "$ny" -eq $((oy + 30)) ] || fail "dragged to $nx,$ny from $ox,$oy"
xdotool mousemove $((nx + BOX_X + 100)) $((ny + BOX_Y + 100)) mousedown 1
xdotool mousemove_relative 30 30
sleep 0.2
xdotool mouseup 1
read -r mx my < <(window_origin)
[ "$mx" -eq "$nx" ] && [ "$my" -eq "$ny" ] || fail "the paint box dragged the window"
# A pointer that jumps (absolute moves, as remote desktops and automation make them) drags as well.
xdotool mousemove $((mx + 100)) $((my + 20)) mousedown 1
sleep 0.1
xdotool mousemove $((mx + 100 - 60)) $((my + 20 - 40))
sleep 0.3
xdotool mouseup 1
sleep 0.3
read -r jx jy < <(window_origin)
[ "$jx" -eq $((mx - 60)) ] && [ "$jy" -eq $((my - 40)) ] || fail "a jumping pointer dragged to $jx,$jy from $mx,$my"
shot 09-moved

step "a second start raises the minimised first one and ends"
xdotool windowminimize "$WIN"
sleep 0.5
xwininfo -id "$WIN" | grep -q 'IsViewable' && fail "the window did not minimise"
# Minimised, nothing is drawn: the window's thread sleeps while the music plays on.
main_thread_ticks() { awk '{print $14 + $15}' "/proc/$PLAYER_PID/task/$PLAYER_PID/stat"; }
before=$(main_thread_ticks) heard_before=$(stat -c %s "$E2E_TMP/audio.chip")
sleep 2
used=$(($(main_thread_ticks) - before))
[ "$used" -le 4 ] || fail "the minimised window's thread used $used ticks of CPU in 2 s"
[ "$(stat -c %s "$E2E_TMP/audio.chip")" -gt "$heard_before" ] || fail "the music stopped while minimised"
timeout 10 "$HALVAREN" || fail "the second start did not end with 0"
for _ in $(seq 40); do xwininfo -id "$WIN" | grep -q 'IsViewable' && break; sleep 0.05; done
xwininfo -id "$WIN" | grep -q 'IsViewable' || fail "the first window was not restored"
kill -0 "$PLAYER_PID" || fail "the first player ended"
shot 10-restored

step "Esc ends the player cleanly"
e2e_quit_player

step "a missing song: \"File not found\" on the message panel, and the player goes on"
mkdir -p "$E2E_TMP/copy/music"
cp "$HALVAREN" "$E2E_TMP/copy/"
cp "$(dirname "$HALVAREN")"/music/*.pt3 "$(dirname "$HALVAREN")"/music/*.it "$E2E_TMP/copy/music/"
missing=$(list_file "$CHIP_LIST" 0)
rm "$E2E_TMP/copy/music/$missing"
e2e_start_player "$E2E_TMP/copy/$(basename "$HALVAREN")"
sleep 2
shot 11-before-message
xdotool key --window "$WIN" x
for _ in $(seq 100); do
    grep -q "File not found: music/$missing" "$E2E_TMP/player.log" && break
    sleep 0.05
done
grep -q "File not found: music/$missing" "$E2E_TMP/player.log" || fail "no message: $(cat "$E2E_TMP/player.log")"
sleep 0.3
shot 11-file-not-found
[ "$(region_hash 11-before-message $BOX_X $BOX_Y 244 212)" != "$(region_hash 11-file-not-found $BOX_X $BOX_Y 244 212)" ] ||
    fail "the message is not shown over the paint box"
xdotool key --window "$WIN" Escape  # answers the message; the player goes on
sleep 0.5
shot 11-answered
[ "$(region_hash 11-file-not-found $BOX_X $BOX_Y 244 212)" != "$(region_hash 11-answered $BOX_X $BOX_Y 244 212)" ] ||
    fail "Esc did not answer the message"
kill -0 "$PLAYER_PID" || fail "the player ended after the message"
xdotool key --window "$WIN" b x
wait_title "$(list_title "$CHIP_LIST" 1)"
e2e_quit_player
echo "PASS: the player scenario"
