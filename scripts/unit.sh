#!/usr/bin/env bash
# The inner loop: builds only the unit tests in build/ (the plain build) and runs
# them; arguments go to the test program, e.g. --gtest_filter='Config*'.
# On a fresh machine run ./scripts/deps.sh once first. The full test command is
# ./scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLA_TESTS=ON
cmake --build build -j"$(nproc)" --target vorla_unit_tests
exec build/tests/vorla_unit_tests "$@"
