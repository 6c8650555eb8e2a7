#!/usr/bin/env bash
# Sets up, builds once and runs the suite and the deploy checks:
#   bash scripts/test.sh [CTEST-ARGS...]
# With --all (what CI runs) it then runs the long tests (ctest -L long, a
# minute or more each), builds everything again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the suite in that build,
# runs each fuzz target for 30 s from the same build, then builds the image
# with podman and runs both programs from it (deploy/image_check.sh):
#   bash scripts/test.sh --all [CTEST-ARGS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
all=0
if [ "${1:-}" = --all ]; then
  all=1
  shift
fi
# Most tests wait on the network and the clock rather than the CPU (the suite
# keeps two cores about half busy at 12 a core), so many more of them run at
# once than there are cores; beyond 48 the longest tests set the time. Under the
# sanitizers each test takes several times the CPU, so fewer.
jobs=$(($(nproc) * 12))
[ "$jobs" -gt 48 ] && jobs=48
san_jobs=$(($(nproc) * 4))
started=$SECONDS
stage() { echo "test: $1 ($((SECONDS - started)) s so far)"; }
# The suite runs without the caller's locale and settings, as on a new machine,
# so that what passes here passes there: only PATH, HOME and KEL_* pass.
clean_env=(env -i PATH=/usr/bin:/bin HOME="$HOME")
for name in $(compgen -e); do
  [[ $name == KEL_* ]] && clean_env+=("$name=${!name}")
done

stage "building"
bash "$root/scripts/build.sh" all
stage "the suite"
(cd "$build" && "${clean_env[@]}" ctest --output-on-failure -j "$jobs" "$@")
stage "the container recipe and the Kubernetes files"
bash "$root/deploy/check.sh"
if [ "$all" = 0 ]; then
  stage "done"
  exit 0
fi

stage "the long tests"
(cd "$build" && "${clean_env[@]}" KEL_LONG_TESTS=1 ctest --output-on-failure -L long)

san="${KEL_SAN_DIR:-$root/build-san}"
stage "building with clang, the sanitizers and the fuzz targets"
KEL_SETUP_ARGS=--all KEL_BUILD_DIR="$san" KEL_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKEL_FUZZ=ON" \
  bash "$root/scripts/build.sh" all >/dev/null
stage "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd "$san" && "${clean_env[@]}" ctest --output-on-failure -j "$san_jobs" "$@")
stage "the fuzz targets"
KEL_FUZZ_DIR="$san" bash "$root/scripts/fuzz.sh" 30
stage "the image, built and run"
bash "$root/deploy/image_check.sh"
stage "done"
