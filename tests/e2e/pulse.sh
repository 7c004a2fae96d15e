# A private PulseAudio server for the end-to-end tests: its own runtime, state and home folders under
# the test's temporary folder, a null sink whose monitor is recorded with parec, and clients that never
# start or find another server. Sourced after common.sh. Works for root as for any other user (root
# gets a warning from the daemon, not a system instance).

PULSE_DIR="$E2E_TMP/pulse"
PULSE_PID=""
mkdir -m 700 -p "$PULSE_DIR/run" "$PULSE_DIR/home"
printf 'autospawn = no\n' >"$PULSE_DIR/client.conf"
export PULSE_SERVER="unix:$PULSE_DIR/run/native" PULSE_CLIENTCONFIG="$PULSE_DIR/client.conf"
export PULSE_RUNTIME_PATH="$PULSE_DIR/run" PULSE_STATE_PATH="$PULSE_DIR/home/state"
unset PULSE_SINK PULSE_SOURCE
SINK=halvaren_test

# The null sink never rewinds. A sink that rewinds renders ahead, and when a stream starts (or comes
# back from an underrun) it takes back what it rendered ahead and renders it again with the stream's
# sound: right for what the sink plays, but its monitor has already handed the first rendering (most
# often silence) to the recorder, and loses the stream's first milliseconds. A recording then misses
# a song's beginning that was played.
#
# Starts the daemon (again) and waits until it answers; sets PULSE_PID.
pulse_start() {
    HOME="$PULSE_DIR/home" XDG_CONFIG_HOME="$PULSE_DIR/home" XDG_RUNTIME_DIR="$PULSE_DIR/run" \
        DBUS_SESSION_BUS_ADDRESS=disabled: \
        pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disable-shm=yes \
        --load="module-null-sink sink_name=$SINK rate=44100 channels=2 norewinds=1" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_DIR/run/native" \
        >>"$E2E_TMP/pulse.log" 2>&1 &
    PULSE_PID=$!
    E2E_PIDS+=($PULSE_PID)
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$PULSE_PID" 2>/dev/null || fail "pulseaudio ended at start: $(tail -5 "$E2E_TMP/pulse.log")"
        sleep 0.1
    done
    fail "pulseaudio does not answer"
}

# Kills the daemon and waits until it is gone.
pulse_kill() {
    kill -KILL "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
    PULSE_PID=""
}

# pulse_record FILE: records the sink's monitor (16-bit stereo, 44100 Hz) into FILE; sets REC_PID.
# Returns once the recording runs (the monitor gives silence while nothing plays).
pulse_record() {
    parec -d "$SINK.monitor" --format=s16le --rate=44100 --channels=2 --latency-msec=50 --raw >"$1" \
        2>>"$E2E_TMP/parec.log" &
    REC_PID=$!
    E2E_PIDS+=($REC_PID)
    for _ in $(seq 200); do
        [ -s "$1" ] && return 0
        kill -0 "$REC_PID" 2>/dev/null || fail "parec ended: $(tail -3 "$E2E_TMP/parec.log")"
        sleep 0.05
    done
    fail "parec records nothing"
}

pulse_record_stop() {
    sleep 0.3
    kill "$REC_PID" 2>/dev/null || true
    wait "$REC_PID" 2>/dev/null || true
}

# Two busy loops, one per core, until busy_stop.
BUSY_PIDS=()
busy_start() {
    for _ in 1 2; do
        (while :; do :; done) &
        BUSY_PIDS+=($!)
        E2E_PIDS+=($!)
    done
}
busy_stop() {
    for pid in "${BUSY_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    BUSY_PIDS=()
}
