#!/usr/bin/env bash
# Installs what is missing, builds optimised, and times one recording on generated tables of
# 1 thousand, 1 million and 10 million rows (generated once into build-release/bench-data,
# about 0.7 GB): with the grid, without it, with another program's write before each recording,
# the first recording of a fresh process, and beside them the floor, the same statements from
# Python's sqlite3. Extra arguments go to the benchmark (--sizes, --runs, --data).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run python3
cmake --preset release >/dev/null
cmake --build --preset release --target recording_bench
cd build-release
exec ./bench/recording_bench --data bench-data --floor ../bench/recording_floor.py "$@"
