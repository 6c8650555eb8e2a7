#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-san/ (or $KEL_FUZZ_DIR), the same
# build that runs the suite under the sanitizers (test.sh --all), and runs each
# for SECONDS (default 30) from its corpus in tests/fuzz/corpus/. New inputs go
# to a temporary folder, not into the repository; a finding stops the script
# with the crashing input in build-san/. The dispatcher's corpus grew from
# what `build-san/tests/fuzz/kel_fuzz_seeds DIR` writes (a well-formed
# message of every server type in each bot state), merged with -merge=1; the
# plan reader's from the example plans and a few small ones, the figures-file
# reader's from figures files of short runs against the stand-in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_FUZZ_DIR:-$root/build-san}"
seconds="${1:-30}"
KEL_SETUP_ARGS=--all KEL_BUILD_DIR="$build" KEL_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKEL_FUZZ=ON" \
  bash "$root/scripts/build.sh" kel_dispatch_fuzz kel_query_fuzz kel_plan_fuzz kel_figures_fuzz >/dev/null
cd "$build"
for target in dispatch query plan figures; do
  work="$(mktemp -d)"
  log="$build/fuzz-$target.log"
  echo "fuzz: $target for $seconds s"
  if ! "$build/tests/fuzz/kel_${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      "$work" "$root/tests/fuzz/corpus/$target" > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target found a fault; the input is in $build"
    exit 1
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added|peak_rss_mb)|cov:" "$log" | tail -n 4
  rm -rf "$work"
done
