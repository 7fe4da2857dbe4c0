#!/usr/bin/env bash
# Builds Quillet and starts it from its program folder. The service lists
# good.txt and bad.txt are read from the working directory: the program
# folder, where the sample lists are copied the first time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Only the program: the tests and benchmarks come with scripts/test.sh.
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target quillet

cd build/release/bin
for list in good.txt bad.txt; do
    [[ -e "$list" ]] || cp "../../../examples/$list" .
done
exec ./quillet
