#!/usr/bin/env bash
# Runs the whole test suite: a gcc build, then a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, each followed by every
# CTest case, then each fuzz target briefly from its kept corpus, then the
# 32-bit ARM cross build under qemu-user (scripts/test-armhf.sh). So the
# project builds and passes with both compilers and both word sizes. VK_JOBS
# sets the parallelism (default: every processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=${VK_JOBS:-$(nproc)}
export VK_JOBS=$jobs
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)

"$root/scripts/build.sh" "$root/build/release"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" "$root/build/asan" "${clang[@]}" -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build/asan" && ctest --output-on-failure -j "$jobs")

# libFuzzer targets, each run briefly from its kept corpus (label fuzz).
cmake -S "$root" -B "$root/build/fuzz" "${clang[@]}" -DVK_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs" --target fuzz_targets
(cd "$root/build/fuzz" && ctest --output-on-failure -j "$jobs" -L fuzz)

"$root/scripts/test-armhf.sh" "$root/build/armhf"
