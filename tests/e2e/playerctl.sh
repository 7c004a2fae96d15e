# The player through playerctl on the session bus, for the media-control scripts (sourced after
# common.sh).
pc() { playerctl --player=halvaren "$@"; }
wait_status() { # wait_status STATUS
    for _ in $(seq 100); do [ "$(pc status 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
    fail "the status is \"$(pc status 2>&1)\", not \"$1\""
}
wait_on_bus() {
    for _ in $(seq 100); do playerctl --list-all 2>/dev/null | grep -qx halvaren && return 0; sleep 0.05; done
    fail "the player is not on the session bus: $(playerctl --list-all 2>&1); $(cat "$E2E_TMP/player.log")"
}
