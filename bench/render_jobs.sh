#!/usr/bin/env bash
# What -j buys halvaren-render: the wall time of one batch (every song of the music folder; a chip song
# and a tracker song of one name keep their extensions in the outputs' names) rendered with -j 1 and
# with -j N, into a folder on disk and into one in memory (/dev/shm, where the fsync before each
# rename costs nothing), each the best of a few runs. Also the user and system CPU time of one run, to
# tell rendering from waiting on the disk, and the load average, to tell what else ran meanwhile.
#
#   bench/render_jobs.sh <halvaren-render> <music folder> [N (default: the number of cores)] [runs (3)]
set -euo pipefail
RENDER=$1 MUSIC=$2 JOBS=${3:-$(nproc)} RUNS=${4:-3}
WORK=$(mktemp -d /tmp/halvaren-jobs-XXXXXX)
SHM=$(mktemp -d /dev/shm/halvaren-jobs-XXXXXX)
trap 'rm -rf "$WORK" "$SHM"' EXIT

INPUTS=("$MUSIC"/*.pt3 "$MUSIC"/*.it)
echo "batch: ${#INPUTS[@]} files; load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"

# best TARGET J: the shortest wall time in seconds of RUNS runs
best() {
    local target=$1 j=$2 best="" t
    for _ in $(seq "$RUNS"); do
        rm -f "$target"/*.wav
        local start end
        start=$(date +%s%N)
        "$RENDER" --quiet -j "$j" -O "$target" "${INPUTS[@]}"
        end=$(date +%s%N)
        t=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

for place in disk memory; do
    target=$WORK
    [ "$place" = memory ] && target=$SHM
    one=$(best "$target" 1)
    many=$(best "$target" "$JOBS")
    awk -v p="$place" -v a="$one" -v b="$many" -v j="$JOBS" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
        'BEGIN { printf "%-7s -j 1: %6.2f s   -j %d: %6.2f s   speed-up %.2f   (load %s)\n", p, a / 1000, j, b / 1000, a / b, l }'
done
rm -f "$WORK"/*.wav
echo "one -j 1 run to disk, CPU time:"
( TIMEFORMAT='  real %R s, user %U s, sys %S s'; time "$RENDER" --quiet -j 1 -O "$WORK" "${INPUTS[@]}" )
du -sh "$WORK" | awk '{print "  written: " $1}'
