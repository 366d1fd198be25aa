#!/usr/bin/env bash
# Runs the whole test suite: a normal build, then an AddressSanitizer and
# UndefinedBehaviorSanitizer build, each followed by every CTest case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

"$root/scripts/build.sh" "$root/build/release"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" "$root/build/asan" -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build/asan" && ctest --output-on-failure -j "$jobs")
