#!/usr/bin/env bash
# Builds the fuzz targets of the core (clang, libFuzzer) and runs each for
# SECONDS (default 10), starting from the seed corpus in fuzz/corpus/. New
# inputs go to a scratch folder, so the repository's corpus stays as it is.
# A finding stops with the target's report and the input in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in list_decoding substitution whole_number link_lists run_journal report_page; do
    mkdir -p "$scratch/$target"
    echo "== fuzz_$target for ${seconds}s"
    log="$scratch/$target.log"
    if ! (cd build/fuzz && "fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
            "$scratch/$target" "../../fuzz/corpus/$target" >"$log" 2>&1); then
        tail -n 40 "$log"
        echo "fuzz_$target found a fault; the input is in build/fuzz/"
        exit 1
    fi
    grep -E "^(Done|stat::number_of_executed_units)" "$log"
done
