# Shared by the end-to-end tests: a private X server with a window manager, the player started on it
# with SDL's disk audio driver, and small helpers. Sourced.
set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/halvaren-e2e-XXXXXX)
E2E_PIDS=()
e2e_cleanup() {
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "--- $*"; }

# A private X server (its own display number; E2E_SCREEN sets its size, 1024x768x24 by default) with openbox, and a private runtime directory so that
# the single-instance guard of this run meets no other run.
e2e_start_display() {
    exec 5>"$E2E_TMP/display"
    Xvfb -displayfd 5 -screen 0 "${E2E_SCREEN:-1024x768x24}" -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    for _ in $(seq 100); do [ -s "$E2E_TMP/display" ] && break; sleep 0.05; done
    [ -s "$E2E_TMP/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$E2E_TMP/display")"
    openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    sleep 0.5
    export XDG_RUNTIME_DIR="$E2E_TMP/run"
    export XDG_CONFIG_HOME="$E2E_TMP/config"  # the settings of this run only
    export XDG_DATA_HOME="$E2E_TMP/data"      # and its own-music list
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/audio"
    unset SDL_DISKAUDIODELAY
}

# e2e_start_player BINARY [ARGUMENT...]: starts it and waits for its window; sets PLAYER_PID and WIN.
e2e_start_player() {
    "$@" >"$E2E_TMP/player.log" 2>&1 &
    PLAYER_PID=$!
    E2E_PIDS+=($PLAYER_PID)
    WIN=""
    for _ in $(seq 200); do
        WIN=$(xdotool search --pid "$PLAYER_PID" --name 'Halvaren' 2>/dev/null | head -1 || true)
        [ -n "$WIN" ] && break
        kill -0 "$PLAYER_PID" 2>/dev/null || fail "the player ended at start: $(cat "$E2E_TMP/player.log")"
        sleep 0.05
    done
    [ -n "$WIN" ] || fail "no window appeared"
}

window_origin() { # prints "X Y" of the window's top-left corner on the screen
    xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}

# click_at X Y [REPEAT]: window coordinates
click_at() {
    read -r ox oy < <(window_origin)
    xdotool mousemove $((ox + $1)) $((oy + $2))
    sleep 0.05
    xdotool click --repeat "${3:-1}" --delay 60 1
}

shot() { import -window root "$SHOTS/$1.png"; }

# region_differs A B X Y W H: the two screenshots differ inside the window rectangle
region_hash() {
    read -r ox oy < <(window_origin)
    convert "$SHOTS/$1.png" -crop "${4}x${5}+$((ox + $2))+$((oy + $3))" +repage rgb:- | md5sum | cut -d' ' -f1
}

window_title() { xdotool getwindowname "$WIN"; }

wait_title() { # wait_title TEXT
    for _ in $(seq 100); do [ "$(window_title)" = "$1" ] && return 0; sleep 0.05; done
    fail "the window title is \"$(window_title)\", not \"$1\""
}

# The player ends by Esc with exit code 0.
# Esc first answers the messages still shown (at most the panel's eight), then ends the player.
e2e_quit_player() {
    local code=0
    for _ in $(seq 10); do
        xdotool key --window "$WIN" Escape 2>/dev/null || true
        for _ in $(seq 20); do kill -0 "$PLAYER_PID" 2>/dev/null || break; sleep 0.05; done
        kill -0 "$PLAYER_PID" 2>/dev/null || break
    done
    for _ in $(seq 100); do kill -0 "$PLAYER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$PLAYER_PID" 2>/dev/null && fail "the player did not end on Esc"
    wait "$PLAYER_PID" || code=$?
    [ "$code" -eq 0 ] || fail "the player ended with code $code: $(tail -20 "$E2E_TMP/player.log")"
}

# How many messages the player has shown on its panel: each is also a line "halvaren: <text>" on its
# standard error, where the notes about its settings and media controls are no messages.
message_count() { grep '^halvaren: ' "$E2E_TMP/player.log" | grep -vc -e 'settings' -e 'media controls' || true; }

list_title() { # list_title LISTFILE INDEX: the title of a play list entry
    grep -v '^#' "$1" | sed -n "$(($2 + 1))p" | awk -F' [|] ' '{print $2}'
}
list_file() {
    grep -v '^#' "$1" | sed -n "$(($2 + 1))p" | awk -F' [|] ' '{print $1}'
}
list_length() { # list_length LISTFILE INDEX: the entry's length, "m:ss"
    grep -v '^#' "$1" | sed -n "$(($2 + 1))p" | awk -F' [|] ' '{print $3}'
}

