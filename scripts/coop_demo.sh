#!/usr/bin/env bash
# The co-op example: four bots against `kel_testserver --coop`. Leader creates
# the lobby Night and waits for four members; three bots of a second kel_bot
# join it; all get ready; Leader confirms, sends a save to the party and,
# once every member holds it, starts the saved game; then a short story
# script runs. Builds first if needed. KEL_PORT picks the port (default 28971).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KEL_BUILD_DIR:-$root/build}"
port="${KEL_PORT:-28971}"
[ -x "$build/kel_bot" ] && [ -x "$build/kel_testserver" ] || bash "$root/scripts/build.sh"

work="$(mktemp -d)"
server=""
leader=""
cleanup() {
  [ -n "$leader" ] && kill -INT "$leader" 2>/dev/null && wait "$leader" 2>/dev/null || true
  [ -n "$server" ] && kill -INT "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
{ yes "kel co-op save" || true; } | head -c 150000 > party.sav

"$build/kel_testserver" --coop --port "$port" > server.log &
server=$!
sleep 0.3

"$build/kel_bot" --port "$port" --name Leader --lobby create:Night --ready --start-min 4 \
  --load-save party.sav --start-load --coop-ready-at 1 --coop-talk hi --coop-conv start:Diego@1 \
  --coop-vote '2:route_$K:left@4' --coop-event 3:bridge_down@5 --coop-sync 6 --seconds 17 &
leader=$!
"$build/kel_bot" --port "$port" --name Member --count 3 --lobby join --ready \
  --coop-ready-at 1 --coop-vote '2:route_$K:right@4' --coop-saved party.sav@7 --seconds 17
wait "$leader"
leader=""

kill -INT "$server"
wait "$server" || true
server=""
echo "--- what kel_testserver logged:"
cat server.log
