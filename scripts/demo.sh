#!/usr/bin/env bash
# The main job: set up, build, start the stand-in server on 127.0.0.1:28970,
# run 20 bots against it for 10 seconds with the summary of the run and its HTML
# report (build/report.html), then stop the server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"

"$build/kel_testserver" --port 28970 &
server=$!
trap 'kill -INT $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
sleep 0.3
"$build/kel_bot" --port 28970 --count 20 --seconds 10 --summary --report "$build/report.html" "$@"
echo "demo: the report of this run is $build/report.html"
