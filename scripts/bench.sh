#!/usr/bin/env bash
# Installs what is missing, builds optimised, and times one recording on generated tables of
# 1 thousand, 1 million and 10 million rows (generated once into build-release/bench-data,
# about 0.7 GB). Extra arguments go to the benchmark (--sizes, --runs, --data).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target recording_bench
cd build-release
exec ./bench/recording_bench --data bench-data "$@"
