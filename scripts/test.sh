#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the deploy checks, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# short, fixed time. KEL_QUICK=1 runs the first alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
[ "${KEL_QUICK:-0}" = 1 ] && exit 0

echo "test: the container recipe and the Kubernetes files"
bash "$root/deploy/check.sh"

echo "test: the suite again under AddressSanitizer and UndefinedBehaviorSanitizer"
KEL_BUILD_DIR="$root/build-asan" KEL_CMAKE_ARGS="-DKEL_SANITIZE=ON" bash "$root/scripts/build.sh" >/dev/null
(cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)" "$@")

echo "test: the fuzz targets"
bash "$root/scripts/fuzz.sh" 30
