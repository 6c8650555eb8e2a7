#!/usr/bin/env bash
# The main job: set up and build if the programs are missing, start the stand-in
# server on 127.0.0.1:28970 (KEL_PORT picks another port), run 20 bots against
# it for 10 seconds with the summary of the run and its HTML report
# (build/report.html), then stop the server. Stops with exit code 1 when the
# server did not start, such as when something else holds the port.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
port="${KEL_PORT:-28970}"
if [ ! -x "$build/kel_bot" ] || [ ! -x "$build/kel_testserver" ]; then
  bash "$root/scripts/build.sh"
fi

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ] && kill -INT "$server" 2>/dev/null; then
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server's lines reach the terminal as before; its errors are kept for the
# one line below, so that the bots never run against whatever holds the port.
"$build/kel_testserver" --port "$port" 2> "$work/errors" > >(tee "$work/log") &
server=$!
until grep -q "^kel_testserver listening on " "$work/log" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null; then
    wait "$server" || true
    server=""
    reason="$(tail -n 1 "$work/errors")"
    echo "demo: the server did not start: ${reason:-kel_testserver ended}; KEL_PORT=PORT picks another port" >&2
    exit 1
  fi
  sleep 0.05
done

"$build/kel_bot" --port "$port" --count 20 --seconds 10 --summary --report "$build/report.html" "$@"
echo "demo: the report of this run is $build/report.html"
