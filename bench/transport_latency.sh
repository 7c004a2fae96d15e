#!/usr/bin/env bash
# How quickly the player's sound answers the transport, heard through a private PulseAudio server
# (a null sink that never rewinds, its monitor recorded with parec): for a chip song and a tracker
# song, REPEATS times each,
#   pause: from the Space key to silence, the first sample of the run of samples below THRESHOLD that
#          lasts until the key that resumes (it must last at least MIN_SILENT_MS);
#   seek:  from the release of a click on the time slider to the new sound, where the render from
#          the place the click seeks to (halvaren-render --player-sound) starts in the recording,
#          found by matching SEEK_MATCH_MS of the render from SEEK_MATCH_FROM_MS on; and the gap, the
#          silence between the old sound and the new.
# Prints every measurement (a seek: ms, the match's mean difference relative to the render's movement,
# the gap in ms) and min / median / max in milliseconds.
#
#   bench/transport_latency.sh <halvaren> <halvaren-render> <content dir> [repeats] [keep dir]
#
# With a keep dir, the recordings, their size stamps and the event stamps are copied there.
#
# Clocks: a key or a click is timed by the shell's $EPOCHREALTIME as the command goes to an xdotool
# that runs for the whole measurement (the event goes out a moment later: the time until xdotool
# answers the next command is printed as its bound). A recorded sample's time comes from the recording's
# growth: a background loop stamps the file's size every few ms; sample n reached the recorder no later
# than t_i - (n_i - n) / 44100 for every stamp (t_i, n_i), and the earliest such bound fixes the time
# of sample 0. That is the time the null sink mixed the sample, the stream's own buffering included;
# the sink itself mixes at most its latency ahead (printed; parec asks for RECORD_LATENCY_MS, which
# bounds it), and a sound card would add its own buffer to every figure alike.
HALVAREN=$1 RENDER=$2 CONTENT=$3 REPEATS=${4:-5} KEEP=${5:-}
source "$(dirname "$0")/../tests/e2e/common.sh"
command -v pulseaudio >/dev/null && command -v parec >/dev/null || fail "pulseaudio and parec are needed"
MUSIC="$(dirname "$HALVAREN")/music"
CHIP_LIST="$CONTENT/chip_music.list"
TRACKER_LIST="$CONTENT/tracker.list"
CHIP_SONG=1 TRACKER_SONG=1
BOX_X=19 BOX_Y=115 LINE=13
SLIDER_X=19 SLIDER_Y=59 SLIDER_W=244 SLIDER_H=6  # the time slider's place and its picture's size

RATE=44100
THRESHOLD=64          # |sample| at most this is silence (-54 dBFS)
MIN_SILENT_MS=20
RECORD_LATENCY_MS=10
SEEK_MATCH_FROM_MS=100  # past the fade-in and the filter's settling
SEEK_MATCH_MS=300       # longer than any repeat of a waveform the old place could share with the new
SEEK_ONSET_MATCH_MS=20  # the new sound at its start, right after the gap

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
e2e_start_display
unset SDL_DISKAUDIOFILE
export SDL_AUDIODRIVER=pulseaudio
source "$(dirname "$0")/../tests/e2e/pulse.sh"
pulse_start

double_click_line() { # the pointer moves onto the line first: the list follows the pointer's moves
    read -r ox oy < <(window_origin)
    xdotool mousemove $((ox + BOX_X + 60)) $((oy + BOX_Y + 100))
    sleep 0.1
    click_at $((BOX_X + 40)) $((BOX_Y + 5 + LINE * $1 + LINE / 2)) 2
}

# record FILE: records the sink's monitor into FILE and stamps its size into FILE.clock.
record() {
    parec -d "$SINK.monitor" --format=s16le --rate=$RATE --channels=2 --latency-msec=$RECORD_LATENCY_MS --raw \
        >"$1" 2>>"$E2E_TMP/parec.log" &
    REC_PID=$!
    E2E_PIDS+=($REC_PID)
    (
        while kill -0 "$REC_PID" 2>/dev/null; do
            size=$(stat -c %s "$1") || size=0
            echo "$EPOCHREALTIME $size"  # stamped after the size was read: an upper bound on its arrival
            sleep 0.002
        done
    ) >"$1.clock" &
    CLOCK_PID=$!
    E2E_PIDS+=($CLOCK_PID)
    for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.05; done
    fail "parec records nothing"
}
record_stop() {
    sleep 0.3
    kill "$REC_PID" 2>/dev/null || true
    wait "$REC_PID" 2>/dev/null || true
    wait "$CLOCK_PID" 2>/dev/null || true
}

EVENTS=""
stamp() { echo "$1 $EPOCHREALTIME" >>"$EVENTS"; }
# One xdotool reads its commands from a pipe for the whole run, so that no process start lies between
# a stamp and its event. send NAME COMMAND: stamps NAME.start, gives the command, and stamps NAME
# once xdotool has answered a question put after it: the event went out between the two stamps.
start_xdotool() {
    coproc XDO { exec xdotool -; }
    E2E_PIDS+=($XDO_PID)
}
send() {
    stamp "$1.start"
    echo "$2" >&"${XDO[1]}"
    echo getmouselocation >&"${XDO[1]}"
    read -r -t 5 _ <&"${XDO[0]}" || fail "xdotool does not answer"
    stamp "$1"
}
key() { send "$1" "key --delay 0 --window $WIN $2"; }  # key NAME KEYSYM
# seek_click PIXELS: clicks the time slider that far from its left end; the player seeks on the release.
seek_click() {
    read -r ox oy < <(window_origin)
    xdotool mousemove $((ox + SLIDER_X + $1)) $((oy + SLIDER_Y + SLIDER_H / 2))
    sleep 0.1
    xdotool mousedown 1
    sleep 0.05
    send "seek$1" "mouseup 1"
}

# slider_value MAX PIXELS: the value a click sets (rounded half to even, as the slider does).
slider_value() {
    awk -v m="$1" -v x="$2" -v w=$SLIDER_W 'BEGIN {
        v = m * x / w; f = int(v); d = v - f
        if (d > 0.5 || (d == 0.5 && f % 2 == 1)) ++f
        print f }'
}
# song_length FILE OPTION: frames (--seek) or orders (--seek-order), from the renderer's error
song_length() {
    { "$RENDER" "$1" "$2" 65535 -o "$E2E_TMP/past.wav" --quiet 2>&1 || true; } | grep -oE '[0-9]+ (frames|orders)' | cut -d' ' -f1 | head -1
}

# The samples of frames FROM..FROM+COUNT of a recording, one "left right" line per frame.
frames_of() { # frames_of FILE FROM COUNT
    dd if="$1" iflag=skip_bytes,count_bytes skip=$(($2 * 4)) count=$(($3 * 4)) bs=64K status=none | od -An -v -td2 -w4
}

T0=""
first_sample_time() { # the time of sample 0 from the size stamps
    awk -v r=$RATE '$2 > 0 { t = $1 - $2 / 4 / r; if (best == "" || t < best) best = t } END { if (best != "") printf "%.6f\n", best }' "$1"
}
frame_at() { awk -v t="$1" -v t0="$T0" -v r=$RATE 'BEGIN { printf "%d\n", (t - t0) * r }'; }
event_time() { awk -v n="$1" '$1 == n { print $2; exit }' "$EVENTS"; }

# pause_latency REC KEY_FRAME RESUME_FRAME: ms from the key to the silence that lasts until the resume
pause_latency() {
    local from=$(($2 - RATE / 2))
    frames_of "$1" "$from" $(($3 - from)) | awk -v k=$(($2 - from)) -v thr=$THRESHOLD -v r=$RATE \
        -v minrun=$((RATE * MIN_SILENT_MS / 1000)) '
        function abs(x) { return x < 0 ? -x : x }
        { a = abs($1) > abs($2) ? abs($1) : abs($2); peak[NR - 1] = a }
        END {
            n = NR; loud = 0
            for (i = k - r / 5; i < k; ++i) if (peak[i] > loud) loud = peak[i]
            if (loud <= 10 * thr) { print "invalid: quiet before the key"; exit }
            o = n; while (o > 0 && peak[o - 1] <= thr) --o
            if (n - o < minrun) { print "invalid: no silence before the resume"; exit }
            printf "%.1f\n", (o - k) * 1000 / r
        }'
}

# seek_latency REC CLICK_FRAME RENDER_RAW: where the new sound starts after a click, as
# "<ms> <how> <difference> <gap ms> <dropout ms>":
# - how "gap": the first sound after the first MIN_SILENT_MS of silence after the click, where the
#   render's first SEEK_ONSET_MATCH_MS are found (within 3 ms; the fade-in makes the first samples
#   quiet);
# - how "match": else (no such gap, or the sound there is not the render's start), where the render
#   starts by SEEK_MATCH_MS matched from SEEK_MATCH_FROM_MS on, which no waveform of the old place
#   can imitate for that long.
# Samples are compared by their differences from their neighbours (the sound path's filter may start
# from another level than the render's), within a quarter of the render's own movement; <difference>
# is the mean difference relative to that movement. <gap ms> is the silence before the new sound;
# <dropout ms> is how much longer the longest silence in the new sound's first 0.5 s is than the
# render's own (0 when it is not longer): silence the output put into the song.
seek_latency() {
    local from=$(($2 - RATE / 10)) span=$((RATE * 3 / 2))
    local k=$((RATE * SEEK_MATCH_FROM_MS / 1000)) w=$((RATE * SEEK_MATCH_MS / 1000))
    { od -An -v -td2 -w4 "$3"; echo "--"; frames_of "$1" "$from" $((span + k + w + 1)); } |
        awk -v c=$(($2 - from)) -v k=$k -v w=$w -v w0=$((RATE * SEEK_ONSET_MATCH_MS / 1000)) -v span=$span \
            -v r=$RATE -v thr=$THRESHOLD -v minrun=$((RATE * MIN_SILENT_MS / 1000)) '
        function abs(x) { return x < 0 ? -x : x }
        function louder(a, b) { return abs(a) > abs(b) ? abs(a) : abs(b) }
        # matches(S, FROM, COUNT): the render from FROM lies in the recording at S + FROM
        function matches(s, from, count,   j, p) {
            cost = 0; energy = 0
            for (j = 0; j < count; ++j) {
                p = s + from + j
                cost += abs(dl[p] - sl[from + j]) + abs(dr[p] - sr[from + j])
                energy += abs(sl[from + j]) + abs(sr[from + j])
                if (cost > energy / 4 + 200) return 0
            }
            return 1
        }
        # longest_quiet(PEAKS, FROM, TO): the longest run of quiet frames in FROM..TO-1
        function longest_quiet(pk, from, to,   i, run, best) {
            for (i = from; i < to; ++i) { run = pk[i] <= thr ? run + 1 : 0; if (run > best) best = run }
            return best
        }
        $1 == "--" { rec = 1; n = 0; next }
        !rec { if (n > 0) { sl[n] = $1 - pl; sr[n] = $2 - pr } pl = $1; pr = $2; rpeak[n] = louder($1, $2); ++n; next }
        { if (n > 0) { dl[n] = $1 - ql; dr[n] = $2 - qr } ql = $1; qr = $2; peak[n] = louder($1, $2); ++n }
        END {
            end = n; found = 0
            # the first silence of MIN_SILENT_MS after the click, and the first sound after it
            run = 0
            for (i = c; i < end && run < minrun; ++i) run = peak[i] <= thr ? run + 1 : 0
            if (run >= minrun) {
                for (o = i; o < end && peak[o] <= thr; ++o);
                for (s = o - int(r * 3 / 1000); s <= o && !found; ++s) if (s > 1 && matches(s, 1, w0)) found = 1
                if (found) { --s; how = "gap" }
            }
            if (!found) for (s = 0; !found && s <= span; ++s) if (matches(s, k, w)) found = 1
            if (!found) { print "invalid: the render was not found"; exit }
            if (how == "") { --s; how = "match" }
            matches(s, how == "gap" ? 1 : k, how == "gap" ? w0 : w)
            for (g = s; g > 0 && peak[g - 1] <= thr; --g);
            half = int(r / 2)
            extra = longest_quiet(peak, s + int(r / 200), s + half) - longest_quiet(rpeak, int(r / 200), half)
            printf "%.1f %s %.3f %.1f %.1f\n", (s - c) * 1000 / r, how, cost / energy, (s - g) * 1000 / r,
                (extra > 0 ? extra * 1000 / r : 0)
        }'
}

# measure_song KIND LIST INDEX LENGTH_OPTION: plays the song, pauses, resumes and seeks REPEATS times.
measure_song() {
    local kind=$1 list=$2 index=$3 option=$4
    local song="$MUSIC/$(list_file "$list" "$index")" length
    length=$(song_length "$song" "$option")
    [ -n "$length" ] || fail "no length for $song"
    EVENTS="$E2E_TMP/$kind.events"
    : >"$EVENTS"
    local rec="$E2E_TMP/$kind.raw"
    record "$rec"
    double_click_line "$index"
    wait_title "$(list_title "$list" "$index")"
    sleep 2
    pactl list sinks | grep -i 'latency' | sed "s/^[[:space:]]*/$kind sink: /" >"$E2E_TMP/$kind.sink"
    pactl list sink-inputs | grep -i 'latency' | sed "s/^[[:space:]]*/$kind player stream: /" >>"$E2E_TMP/$kind.sink"
    local pixels=()
    for i in $(seq "$REPEATS"); do
        key "pause$i" space
        sleep 0.8
        key "resume$i" space
        sleep 1.2
        local x=$((60 + (i * 23) % 120))
        pixels+=("$x")
        seek_click "$x"
        sleep 1.5
    done
    record_stop
    cat "$E2E_TMP/$kind.sink"
    T0=$(first_sample_time "$rec.clock")
    [ -n "$T0" ] || fail "no size stamps of the $kind recording: $(head -3 "$rec.clock")"
    echo "$kind: $(($(stat -c %s "$rec") / 4)) frames recorded"
    awk -v r=$RATE -v t0="$T0" '$2 > 0 { lag[++n] = ($1 - $2 / 4 / r - t0) * 1000 } END {
        # sort for the median (n is a few hundred)
        for (i = 2; i <= n; ++i) { v = lag[i]; for (j = i - 1; j >= 1 && lag[j] > v; --j) lag[j + 1] = lag[j]; lag[j + 1] = v }
        printf "%s: %d size stamps; a stamp lags the earliest by %.1f ms (median), %.1f ms (90%%)\n", kind, n, lag[int((n + 1) / 2)], lag[int(n * 0.9)] }' kind="$kind" "$rec.clock"
    awk '{ split($1, p, "."); if (p[2] == "start") s[p[1]] = $2; else e[$1] = $2 }
        END { for (k in s) if (k in e) { d = (e[k] - s[k]) * 1000; if (d > m) m = d; t += d; ++n }
              printf "xdotool, from a command to its answer: %.1f ms mean, %.1f ms max\n", t / n, m }' "$EVENTS"
    : >"$E2E_TMP/$kind.pause"
    : >"$E2E_TMP/$kind.seek"
    : >"$E2E_TMP/$kind.gap"
    : >"$E2E_TMP/$kind.dropout"
    for i in $(seq "$REPEATS"); do
        local kf rf ms
        kf=$(frame_at "$(event_time "pause$i.start")")
        rf=$(frame_at "$(event_time "resume$i.start")")
        ms=$(pause_latency "$rec" "$kf" "$rf")
        echo "$kind pause $i: $ms (key at frame $kf)"
        [[ $ms == invalid* ]] || echo "$ms" >>"$E2E_TMP/$kind.pause"

        local x=${pixels[$((i - 1))]} target cf result
        target=$(slider_value "$length" "$x")
        if [ "$option" = --seek ]; then
            "$RENDER" "$song" --player-sound --seek "$target" --seconds 1 --raw -o "$E2E_TMP/to.raw" --quiet
        else
            "$RENDER" "$song" --player-sound --seek-order "$target" --seconds 1 --raw -o "$E2E_TMP/to.raw" --quiet
        fi
        cf=$(frame_at "$(event_time "seek$x.start")")
        result=$(seek_latency "$rec" "$cf" "$E2E_TMP/to.raw")
        echo "$kind seek $i (to ${option#--} $target of $length, click at frame $cf): $result"
        if [[ $result != invalid* ]]; then
            read -r ms _ _ gap dropout <<<"$result"
            echo "$ms" >>"$E2E_TMP/$kind.seek"
            echo "$gap" >>"$E2E_TMP/$kind.gap"
            echo "$dropout" >>"$E2E_TMP/$kind.dropout"
        fi
    done
}

summary() { # summary LABEL FILE
    sort -g "$2" | awk -v l="$1" '{ v[NR] = $1 } END {
        if (NR == 0) { printf "%-16s no valid measurement\n", l; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%-16s n=%-2d  min %6.1f  median %6.1f  max %6.1f ms\n", l, NR, v[1], m, v[NR] }'
}

e2e_start_player "$HALVAREN"
start_xdotool
sleep 2  # the list has flown in
step "chip song: $(list_title "$CHIP_LIST" $CHIP_SONG)"
measure_song chip "$CHIP_LIST" $CHIP_SONG --seek
[ -z "$KEEP" ] || { mkdir -p "$KEEP" && cp "$E2E_TMP"/chip.* "$KEEP"/; }
xdotool key --window "$WIN" v ctrl+Tab
sleep 2
step "tracker song: $(list_title "$TRACKER_LIST" $TRACKER_SONG)"
measure_song tracker "$TRACKER_LIST" $TRACKER_SONG --seek-order
[ -z "$KEEP" ] || cp "$E2E_TMP"/tracker.* "$KEEP"/
e2e_quit_player

step "summary (ms; $HALVAREN)"
summary "chip pause" "$E2E_TMP/chip.pause"
summary "tracker pause" "$E2E_TMP/tracker.pause"
summary "chip seek" "$E2E_TMP/chip.seek"
summary "tracker seek" "$E2E_TMP/tracker.seek"
summary "chip gap" "$E2E_TMP/chip.gap"
summary "tracker gap" "$E2E_TMP/tracker.gap"
summary "chip dropout" "$E2E_TMP/chip.dropout"
summary "tracker dropout" "$E2E_TMP/tracker.dropout"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
