#!/usr/bin/env bash
# Builds the optimised program and runs every benchmark, the browser ones in
# a virtual X server. Each prints its own figures and goals.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
b=build/release/bench
$b/list_load_bench
$b/link_lists_bench
$b/pause_bench
xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" bash -c "
    $b/startup_bench build/release/bin/quillet $b/bare_view
    $b/visit_rate_bench
    $b/wait_cost_bench
    $b/soak_bench
    $b/lanes_bench"
