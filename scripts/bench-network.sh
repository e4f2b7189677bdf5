#!/usr/bin/env bash
# Builds vorla in Release with the benchmarks (build directory build-bench) and
# runs the network benchmark: relayed I1 calls through `invoke`, each run in a
# host process of its own, to vorla-sim behind a delay proxy on 127.0.0.1 that
# adds a round-trip time (0, 5, 20, 50 ms), over http and over https (a CA and
# server certificate made for the run with openssl). Prints ms per call against
# the physical limit (the round trip plus a bare POST straight to vorla-sim on a
# kept connection), the connections of a fresh process's first call, and the
# cost of calls whose connection is not kept. Arguments go to the benchmark:
# --calls N (per host process, default 40), --fresh K (fresh processes per
# first-call measure, default 5), --rtt 0,5,20,50. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLA_BENCH=ON -DVORLA_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target vorla_bench_network
exec build-bench/bench/vorla_bench_network "$@"
