#!/usr/bin/env bash
# Builds the optimised program and runs every benchmark, the browser ones in
# a virtual X server. Each prints its figures beside their goals; a
# benchmark that fails (its program ends with an error, or a wait gives up)
# says so, the others still run, and the script exits non-zero.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test || exit 1
cmake --preset release >/dev/null || exit 1
cmake --build --preset release -j"$(nproc)" || exit 1
b=build/release/bench
failed=()
run() {
    local name=$1
    shift
    echo "== $name"
    "$@" || failed+=("$name")
}
in_x() {
    xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" "$@" 2> >(grep -v "a11y bus" >&2)
}
run "loading a list" $b/list_load_bench
run "saving the link lists" $b/link_lists_bench
run "the pause" $b/pause_bench
run "start-up and idle memory" in_x $b/startup_bench build/release/bin/quillet $b/reference_view
run "visit rate" in_x $b/visit_rate_bench $b/program_side $b/reference_view
run "a run's wait" in_x $b/wait_cost_bench $b/program_side $b/reference_view
run "a long run" in_x $b/long_run_bench $b/program_side
run "heavy pages, more lanes than cores" in_x $b/heavy_pages_bench $b/program_side
run "the run engine at 10^3, 10^6 and 10^8 pairs" $b/engine_bench --benchmark_filter=BM_Visit
run "the run engine, a whole run of 10^8 pairs" $b/engine_bench --benchmark_filter=BM_WholeRun
run "a run of 100,000 domains against one of 10" in_x $b/large_run_bench build/release/bin/quillet
run "4 shard processes against one" in_x $b/shards_bench build/release/bin/quillet
run "the report page of 300 services" in_x $b/report_bench
run "a proxy's cost a visit, on loopback" in_x $b/proxy_cost_bench
run "one host through 4 proxies on 4 lanes against one lane directly" in_x $b/proxy_lanes_bench build/release/bin/quillet
run "reading a page for its kind and links" in_x $b/page_reading_bench tests/pages/kinds
if ((${#failed[@]})); then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
