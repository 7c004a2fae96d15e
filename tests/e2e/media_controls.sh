#!/usr/bin/env bash
# The desktop's media controls and the settings kept between runs, with the real player under a
# private X server and a private session bus (run it under dbus-run-session): playerctl reads status,
# title and length, plays, pauses, seeks, skips and sets the volume, and the player's capture shows
# each; the media keys work while the window has the focus; the volume (and the zoom key) survive a
# restart; a garbage settings file starts the player with the defaults; without a session bus the
# player says so once and runs.
#
#   media_controls.sh <halvaren> <halvaren-render> <pcm_check> <content dir> <screenshot dir>
HALVAREN=$1 RENDER=$2 PCM_CHECK=$3 CONTENT=$4 SHOTS=$5
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/playerctl.sh"
mkdir -p "$SHOTS"
CHIP_LIST="$CONTENT/chip_music.list"
MUSIC="$(dirname "$HALVAREN")/music"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this under dbus-run-session"

heard() { stat -c %s "$E2E_TMP/audio.chip"; }
# near VALUE EXPECTED TOLERANCE: |VALUE - EXPECTED| <= TOLERANCE
near() { awk -v v="$1" -v e="$2" -v t="$3" 'BEGIN {d = v - e; if (d < 0) d = -d; exit !(d <= t)}'; }
settings_file() { echo "$XDG_CONFIG_HOME/halvaren/settings.conf"; }

e2e_start_display
dbus-monitor --session "type='signal',path='/org/mpris/MediaPlayer2'" >"$E2E_TMP/signals.log" 2>&1 &
E2E_PIDS+=($!)
e2e_start_player "$HALVAREN"
wait_on_bus
# What a desktop that takes a signal's properties one at a time (playerctl takes Metadata first) shows.
playerctl --follow metadata --format '{{status}} | {{title}}' >"$E2E_TMP/follow.log" 2>&1 &
E2E_PIDS+=($!)
grep -q "media controls are unavailable" "$E2E_TMP/player.log" && fail "$(cat "$E2E_TMP/player.log")"

step "a stopped player; Play: status, title, album and length; what is heard is the song"
[ "$(pc status)" = Stopped ] || fail "status $(pc status)"
[ "$(pc volume)" = "1.000000" ] || fail "volume $(pc volume)"
pc play
wait_status Playing
title=$(list_title "$CHIP_LIST" 0) file=$(list_file "$CHIP_LIST" 0)
[ "$(pc metadata xesam:title)" = "$title" ] || fail "title $(pc metadata xesam:title)"
[ "$(pc metadata xesam:album)" = Halvaren ] || fail "album $(pc metadata xesam:album)"
[ "$(pc metadata xesam:artist)" = Halvaren ] || fail "artist $(pc metadata xesam:artist)"
seconds=$(awk -v f="$file" '$1 == f {print $3}' "$MUSIC/lengths.txt")
length=$(pc metadata mpris:length)
near "$length" "$(awk -v s="$seconds" 'BEGIN {print s * 1e6}')" 30000 || fail "length $length, the song lasts $seconds s"
wait_title "$title"
sleep 2
shot 01-playing
cp "$E2E_TMP/audio.chip" "$E2E_TMP/heard.raw"
"$RENDER" "$MUSIC/$file" --player-sound -o "$E2E_TMP/song.wav" --quiet
"$PCM_CHECK" prefix "$E2E_TMP/heard.raw" "$E2E_TMP/song.wav" 1.5 || fail "what was heard is not the song"

step "PlayPause pauses and resumes"
pc play-pause
wait_status Paused
sleep 0.4
paused_at=$(heard)
sleep 1
"$PCM_CHECK" silent "$E2E_TMP/audio.chip" "$paused_at" || fail "sound while paused"
shot 02-paused
pc play-pause
wait_status Playing
sleep 0.6
resumed_at=$(heard)
sleep 0.8
"$PCM_CHECK" sound "$E2E_TMP/audio.chip" "$resumed_at" || fail "no sound after resuming"

step "SetPosition to 30 s: the position reads 30 s and the song is heard from there"
seek_at=$(heard)
pc position 30
sleep 0.2
position=$(pc position)
echo "position $position s after a seek to 30 s"
# A chip song's position is where its row ends in what is rendered, a little ahead of what is heard.
near "$position" 30.75 0.75 || fail "position $position after a seek to 30 s"
sleep 2
frame=$((30 * 48828 / 1000))  # 48.828 frames a second
"$RENDER" "$MUSIC/$file" --player-sound -o "$E2E_TMP/from30.wav" --seek-frame "$frame" --seconds 3 --quiet
"$PCM_CHECK" contains "$E2E_TMP/audio.chip" "$seek_at" "$E2E_TMP/from30.wav" 1 || fail "the song was not heard from 30 s"
before=$(pc position)
pc position 5-
sleep 0.3  # the window takes the command from its queue (the output fades out before it jumps)
back=$(pc position)
echo "position $back s after seeking back 5 s from $before s"
near "$back" "$(awk -v b="$before" 'BEGIN {print b - 4.75}')" 0.75 || fail "position $back after seeking back 5 s from $before"

step "Next plays the next song"
pc next
next_title=$(list_title "$CHIP_LIST" 1) next_file=$(list_file "$CHIP_LIST" 1)
wait_title "$next_title"
[ "$(pc metadata xesam:title)" = "$next_title" ] || fail "title $(pc metadata xesam:title) after Next"
sleep 2
"$RENDER" "$MUSIC/$next_file" --player-sound -o "$E2E_TMP/next.wav" --seconds 3 --quiet
# A song that starts opens the device again, and the disk driver starts its file anew.
"$PCM_CHECK" contains "$E2E_TMP/audio.chip" 0 "$E2E_TMP/next.wav" 1 || fail "the next song was not heard"

step "Volume 0.1: the slider and the sound follow"
loud_at=$(heard)
sleep 1
shot 03-full-volume
pc volume 0.1
sleep 0.3
quiet_at=$(heard)
sleep 1
shot 04-volume-0.1
[ "$(pc volume)" = "0.100000" ] || fail "volume $(pc volume)"
"$PCM_CHECK" quieter "$E2E_TMP/audio.chip" "$loud_at" "$quiet_at" 0.11 || fail "the sound did not follow the volume"
[ "$(region_hash 03-full-volume 189 73 76 13)" != "$(region_hash 04-volume-0.1 189 73 76 13)" ] || fail "the slider did not move"

step "the signals: PropertiesChanged for the status, the song and the volume; Seeked after a seek"
grep -q 'member=Seeked' "$E2E_TMP/signals.log" || fail "no Seeked signal"
for property in PlaybackStatus Metadata Volume; do
    grep -q "string \"$property\"" "$E2E_TMP/signals.log" || fail "no PropertiesChanged for $property"
done

step "loop and shuffle: the desktop's words both ways"
[ "$(pc loop)" = Playlist ] || fail "loop $(pc loop) at start"
for loop in Track None Playlist; do
    pc loop "$loop"
    sleep 0.3
    [ "$(pc loop)" = "$loop" ] || fail "loop $(pc loop) after loop $loop"
done
pc shuffle On
sleep 0.3
[ "$(pc shuffle)" = On ] || fail "shuffle $(pc shuffle) after shuffle On"
pc shuffle Off
sleep 0.3
[ "$(pc shuffle)" = Off ] || fail "shuffle $(pc shuffle) after shuffle Off"

step "the keyboard's media keys work while the window has the focus"
xdotool windowactivate --sync "$WIN" 2>/dev/null || true
xdotool key --window "$WIN" XF86AudioPlay
wait_status Paused
xdotool key --window "$WIN" XF86AudioPlay
wait_status Playing
xdotool key --window "$WIN" XF86AudioNext
wait_title "$(list_title "$CHIP_LIST" 2)"
xdotool key --window "$WIN" XF86AudioPrev
wait_title "$next_title"
xdotool key --window "$WIN" XF86AudioStop
wait_status Stopped
sleep 0.3
! grep -E '^(Playing|Paused) \| $' "$E2E_TMP/follow.log" || fail "a song was told playing without its metadata"
grep -q '^Stopped | $' "$E2E_TMP/follow.log" || fail "the stop was not followed: $(cat "$E2E_TMP/follow.log")"

step "Raise brings the minimised window forward; Quit ends the player as Esc does"
xdotool windowminimize "$WIN"
sleep 0.5
xwininfo -id "$WIN" | grep -q 'IsViewable' && fail "the window did not minimise"
pc volume 0.2  # a change while minimised: written with the next message once it has settled
sleep 1
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.halvaren /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Raise
for _ in $(seq 40); do xwininfo -id "$WIN" | grep -q 'IsViewable' && break; sleep 0.05; done
xwininfo -id "$WIN" | grep -q 'IsViewable' || fail "Raise did not restore the window"
for _ in $(seq 40); do grep -qx 'volume = 20' "$(settings_file)" 2>/dev/null && break; sleep 0.05; done
grep -qx 'volume = 20' "$(settings_file)" || fail "the volume was not written once settled: $(cat "$(settings_file)" 2>&1)"
pc volume 0.35  # written at the end
pc loop Track
pc shuffle On
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.halvaren /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit
for _ in $(seq 100); do kill -0 "$PLAYER_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PLAYER_PID" 2>/dev/null && fail "Quit did not end the player"
code=0
wait "$PLAYER_PID" || code=$?
[ "$code" -eq 0 ] || fail "the player ended with $code"

step "the volume, the zoom key, repeat and shuffle survive a restart"
grep -qx 'volume = 35' "$(settings_file)" || fail "settings at the end: $(cat "$(settings_file)")"
grep -qx 'zoom = 1' "$(settings_file)" || fail "settings at the end: $(cat "$(settings_file)")"
grep -qx 'repeat = one' "$(settings_file)" || fail "settings at the end: $(cat "$(settings_file)")"
grep -qx 'shuffle = on' "$(settings_file)" || fail "settings at the end: $(cat "$(settings_file)")"
sed -i 's/^zoom = .*/zoom = 2/' "$(settings_file)"  # as a zoom change of that run would have left it
e2e_start_player "$HALVAREN"
wait_on_bus
[ "$(pc volume)" = "0.350000" ] || fail "volume $(pc volume) after a restart"
geometry=$(xwininfo -id "$WIN" | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w "x" h}')
[ "$geometry" = "564x724" ] || fail "the kept zoom of 2 gave a window of $geometry"
grep -q "settings" "$E2E_TMP/player.log" && fail "a note about good settings: $(cat "$E2E_TMP/player.log")"
[ "$(pc loop)" = Track ] || fail "loop $(pc loop) after a restart"
[ "$(pc shuffle)" = On ] || fail "shuffle $(pc shuffle) after a restart"
xdotool key --window "$WIN" Right  # +10
xdotool key --window "$WIN" r      # repeat: from one song to the list
xdotool key --window "$WIN" s      # shuffle off
for _ in $(seq 40); do grep -qx 'volume = 45' "$(settings_file)" && break; sleep 0.05; done
grep -qx 'volume = 45' "$(settings_file)" || fail "settings: $(cat "$(settings_file)")"
grep -qx 'repeat = list' "$(settings_file)" || fail "settings after R: $(cat "$(settings_file)")"
grep -qx 'shuffle = off' "$(settings_file)" || fail "settings after S: $(cat "$(settings_file)")"
[ "$(pc loop)" = Playlist ] || fail "loop $(pc loop) after R"
[ "$(pc shuffle)" = Off ] || fail "shuffle $(pc shuffle) after S"
grep -qx 'zoom = 2' "$(settings_file)" || fail "the zoom key was lost: $(cat "$(settings_file)")"
e2e_quit_player

step "a garbage settings file: the defaults and a note, the player starts"
head -c 2000 /dev/urandom >"$(settings_file)"
cp "$(settings_file)" "$E2E_TMP/garbage"
e2e_start_player "$HALVAREN"
wait_on_bus
[ "$(pc volume)" = "1.000000" ] || fail "volume $(pc volume) with a garbage settings file"
grep -q "damaged" "$E2E_TMP/player.log" || fail "no note about the damaged file: $(cat "$E2E_TMP/player.log")"
shot 05-garbage-settings
e2e_quit_player
cmp -s "$(settings_file)" "$E2E_TMP/garbage" || fail "an unchanged setting rewrote the file"

step "without a session bus the player says so once and runs"
DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_TMP/no-bus e2e_start_player "$HALVAREN"
sleep 0.5
[ "$(grep -c 'media controls are unavailable' "$E2E_TMP/player.log")" -eq 1 ] || fail "$(cat "$E2E_TMP/player.log")"
xdotool key --window "$WIN" x
wait_title "$(list_title "$CHIP_LIST" 0)"
e2e_quit_player
echo "PASS: the media controls and the kept settings"
