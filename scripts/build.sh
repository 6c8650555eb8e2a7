#!/usr/bin/env bash
# Sets up the machine and builds into build/ (or $KEL_BUILD_DIR):
#   bash scripts/build.sh            kel_bot and kel_testserver
#   bash scripts/build.sh all        also the tests, the benchmarks and the manual pages
#   bash scripts/build.sh TARGET...  those targets
# A new build folder uses Ninja; one made before keeps its generator. Building
# the two programs alone installs and configures only what they need (in a new
# folder, without the tests); any other target turns the tests on.
# KEL_CMAKE_ARGS adds options to the configuration. ccache is used when it is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
targets=("$@")
options=()
if [ ${#targets[@]} -eq 0 ]; then
  targets=(kel_bot kel_testserver)
  setup_args=""
  [ -f "$build/CMakeCache.txt" ] || options+=(-DBUILD_TESTING=OFF)
else
  setup_args=--test
  options+=(-DBUILD_TESTING=ON)
fi
# shellcheck disable=SC2086
bash "$root/scripts/setup.sh" ${KEL_SETUP_ARGS:-$setup_args}
[ -f "$build/CMakeCache.txt" ] || options+=(-G Ninja)
command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" ${KEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
