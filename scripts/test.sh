#!/usr/bin/env bash
# Builds Quillet twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite on each build,
# the window tests inside a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

for preset in release sanitize; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)"
    echo "== $preset tests"
    xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
        ctest --preset "$preset" --output-on-failure --timeout 300
done

echo "== fuzz targets, a short pass over the seed corpus"
scripts/fuzz.sh 5

echo "== a run split into shards on a Slurm cluster of one node, then merged"
scripts/slurm-check.sh build/release/bin
