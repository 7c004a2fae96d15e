#!/usr/bin/env bash
# Runs one fuzz target for a fixed time on its seed corpus; any finding (crash, sanitizer report,
# time-out of one input) fails.   run_fuzzer.sh FUZZER SEEDGEN KIND WORKDIR SECONDS
set -euo pipefail
fuzzer=$1 seedgen=$2 kind=$3 work=$4 seconds=$5
mkdir -p "$work/corpus" "$work/findings"
"$seedgen" "$kind" "$work/corpus"
cd "$work/findings"
exec "$fuzzer" "$work/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3000 -print_final_stats=1
