#!/usr/bin/env bash
# Sets up the machine and builds into build/ (or $KEL_BUILD_DIR):
#   bash scripts/build.sh            kel_bot and kel_testserver
#   bash scripts/build.sh all        also the tests and the benchmarks
#   bash scripts/build.sh TARGET...  those targets
# KEL_CMAKE_ARGS adds options to the configuration. ccache is used when it is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh" ${KEL_SETUP_ARGS:-}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${KEL_CMAKE_ARGS:-} >/dev/null
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(kel_bot kel_testserver)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
