#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a release build, once more with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/setup.sh build-sanitize -DCMAKE_BUILD_TYPE=Sanitize -DLUMAVERA_SANITIZE=ON -DLUMAVERA_BUILD_BENCH=OFF
ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
