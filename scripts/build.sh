#!/usr/bin/env bash
# build.sh <dir> [cmake options...]: configures and builds the project into <dir>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
jobs=${VK_JOBS:-$(nproc)}
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
