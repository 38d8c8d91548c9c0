#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a release build, once more with
# AddressSanitizer and UndefinedBehaviorSanitizer (float-to-int overflow
# included), and the engine, bridge and platform tests a third time with
# ThreadSanitizer.
#   LUMAVERA_JOBS=n   parallel build and test jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
export LUMAVERA_JOBS="${LUMAVERA_JOBS:-$(nproc)}"
jobs="$LUMAVERA_JOBS"

scripts/setup.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/setup.sh build-sanitize -DCMAKE_BUILD_TYPE=Sanitize -DLUMAVERA_SANITIZE=ON -DLUMAVERA_BUILD_BENCH=OFF
ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS

# The test programs run at build time too (to list their tests), so the
# options hold for the build as well.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
scripts/setup.sh build-tsan -DCMAKE_BUILD_TYPE=Sanitize -DLUMAVERA_SANITIZE_THREAD=ON -DLUMAVERA_BUILD_BENCH=OFF
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs"
