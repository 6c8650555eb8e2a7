#!/usr/bin/env bash
# Sets up the machine and builds everything into build/ (or $KEL_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
