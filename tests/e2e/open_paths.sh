#!/usr/bin/env bash
# Files and folders from outside reach the running player's window, each way they can come: the first
# start's arguments (made absolute against its current folder), files dropped on the window (XDND, as a
# file manager drops), the desktop's media controls (OpenUri with file URIs; other URIs refused with the
# reason), and a second start's arguments, handed to the first window while the second ends at once.
# The window names each path it receives on its standard error ("Received: <path>"). Run it under
# dbus-run-session.
#
#   open_paths.sh <halvaren> <xdnd_drop>
HALVAREN=$1 DROP=$2
source "$(dirname "$0")/common.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this under dbus-run-session"

received() { grep -cxF "halvaren: Received: $1" "$E2E_TMP/player.log" || true; }
wait_received() { # wait_received PATH: the window got PATH, once
    for _ in $(seq 100); do [ "$(received "$1")" -ge 1 ] && break; sleep 0.05; done
    [ "$(received "$1")" -eq 1 ] || fail "the window received \"$1\" $(received "$1") times: $(cat "$E2E_TMP/player.log")"
}
receipts() { grep -c '^halvaren: Received: ' "$E2E_TMP/player.log" || true; }
open_uri() { # open_uri URI: the reply (or the error) of OpenUri
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.halvaren /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Player.OpenUri "string:$1" 2>&1
}
root_property() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.halvaren /org/mpris/MediaPlayer2 \
        org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 "string:$1" 2>&1
}

e2e_start_display
OWN="$E2E_TMP/own music"
mkdir -p "$OWN/deeper"
FIRST="$OWN/first song.pt3" ODD="$OWN/Ünïcode #2 100%.it" THIRD="$OWN/deeper/third.xm"
touch "$FIRST" "$ODD" "$THIRD"
cd "$E2E_TMP"

step "the first start's arguments, relative ones made absolute, are opened once the window is up"
e2e_start_player "$HALVAREN" "own music/first song.pt3" "own music/deeper/../deeper"
wait_received "$FIRST"
wait_received "$OWN/deeper"

step "a drop of two files on the window: both paths arrive, once each"
"$DROP" --window "$WIN" "$ODD" "$THIRD" || fail "the drop did not finish"
wait_received "$ODD"
wait_received "$THIRD"
step "a drop on the window found by its name"
"$DROP" --name Halvaren "own music/first song.pt3" || fail "the drop by name did not finish"
for _ in $(seq 100); do [ "$(received "$FIRST")" -eq 2 ] && break; sleep 0.05; done
[ "$(received "$FIRST")" -eq 2 ] || fail "the second drop of $FIRST did not arrive"
"$DROP" --window "$(xwininfo -root | awk '/Window id:/ {print $4}')" "$FIRST" 2>"$E2E_TMP/refused.txt" &&
    fail "a drop on the root window, which takes none, succeeded"
grep -q "takes no drops" "$E2E_TMP/refused.txt" || fail "the refused drop said: $(cat "$E2E_TMP/refused.txt")"

step "the media controls: file URIs are opened, anything else is refused with its reason"
for _ in $(seq 100); do root_property SupportedUriSchemes | grep -q '"file"' && break; sleep 0.05; done
root_property SupportedUriSchemes | grep -q '"file"' || fail "schemes: $(root_property SupportedUriSchemes)"
root_property SupportedMimeTypes | grep -q '"audio/x-pt3"' || fail "MIME types: $(root_property SupportedMimeTypes)"
before=$(receipts)
open_uri "file://localhost$E2E_TMP/own%20music/%C3%9Cn%C3%AFcode%20%232%20100%25.it" >/dev/null ||
    fail "OpenUri refused a file URI"
for _ in $(seq 100); do [ "$(received "$ODD")" -eq 2 ] && break; sleep 0.05; done
[ "$(received "$ODD")" -eq 2 ] || fail "OpenUri did not hand $ODD to the window: $(cat "$E2E_TMP/player.log")"
for uri in "http://example.org/song.it" "song.it" "file:song.it" "file:///a%zz.it" "file://elsewhere.example/x.it"; do
    reply=$(open_uri "$uri") && fail "OpenUri took $uri"
    echo "$uri: $reply"
    echo "$reply" | grep -q "InvalidArgs" || fail "OpenUri $uri: $reply"
done
reply=$(open_uri "http://example.org/song.it") || true
echo "$reply" | grep -q "only file URIs" || fail "the refusal of http names no reason: $reply"
sleep 0.3
[ "$(receipts)" -eq $((before + 1)) ] || fail "a refused URI reached the window: $(cat "$E2E_TMP/player.log")"

step "a second start with a file and a folder hands them to the first window and ends"
started=$(date +%s%N)
"$HALVAREN" "own music/deeper/third.xm" "$OWN/" >"$E2E_TMP/second.log" 2>&1 || fail "the second start failed: $(cat "$E2E_TMP/second.log")"
echo "the second start ended after $(( ($(date +%s%N) - started) / 1000000 )) ms"
for _ in $(seq 100); do [ "$(received "$THIRD")" -eq 2 ] && break; sleep 0.05; done
[ "$(received "$THIRD")" -eq 2 ] || fail "the second start's file did not reach the first window: $(cat "$E2E_TMP/player.log")"
wait_received "$OWN"
kill -0 "$PLAYER_PID" || fail "the first player ended"

step "a second start without arguments only brings the first forward"
before=$(receipts)
"$HALVAREN" || fail "the plain second start failed"
sleep 0.3
[ "$(receipts)" -eq "$before" ] || fail "a plain second start opened something"

e2e_quit_player
echo "PASS"
