#!/usr/bin/env bash
# Builds the project, boots the device and runs its demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build/release"
exec "$root/build/release/host/demo/vk_demo" "$@"
