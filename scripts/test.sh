#!/usr/bin/env bash
# Runs the whole test suite: a gcc build, then a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, each followed by every
# CTest case (the gcc build's include the constant-time check under
# valgrind), then each fuzz target briefly from its kept corpus, then the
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
# The constant-time check registers only where valgrind is found: its absence
# must fail the suite, not pass it unseen.
if ! (cd "$root/build/release" && ctest -N -L consttime | grep -q "Total Tests: [1-9]"); then
  echo "test.sh: no constant-time check (label consttime) in the release build; is valgrind installed?" >&2
  exit 1
fi

"$root/scripts/build.sh" "$root/build/asan" "${clang[@]}" -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build/asan" && ctest --output-on-failure -j "$jobs")

# libFuzzer targets, each run briefly from its kept corpus (label fuzz).
cmake -S "$root" -B "$root/build/fuzz" "${clang[@]}" -DVK_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs" --target fuzz_targets
(cd "$root/build/fuzz" && ctest --output-on-failure -j "$jobs" -L fuzz)

"$root/scripts/test-armhf.sh" "$root/build/armhf"
