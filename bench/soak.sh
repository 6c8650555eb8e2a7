#!/usr/bin/env bash
# The stand-in server under kel_bot's load (bench/RESULTS.md, "The stand-in
# server under load"). Two runs on loopback, each ending by itself:
#   soak:  300 bots for 4 minutes against kel_testserver --ground-items --files
#          (4 files, 1.9 MB): every bot downloads them, drops a torch, takes
#          every item it hears of, loses its link 20 s after entering and comes
#          back 3 s later with its resume token (and downloads them again);
#   fleet: 1,000 bots for 1 minute downloading 4 small files.
# For each it prints the bots in the world at the end, the links that ended,
# the downloads finished (a bot that drops its own link cuts its download short), the stand-in's resident memory every 10 s (from
# /proc) and the UDP receive drops: the kernel's (/proc/net/snmp, the whole
# machine) and those of the stand-in's socket (ss). It exits 1 when a bot is
# not in the world at the end, a link ended or a download was left unfinished.
#
#   bench/soak.sh [BUILD_DIR]        (default: build)
# SOAK_BOTS, SOAK_SECONDS, FLEET_BOTS and FLEET_SECONDS change the runs;
# SOAK_LOGS=DIR keeps the logs of both programs there.
set -euo pipefail

build=${1:-build}
bot=$build/kel_bot
server=$build/kel_testserver
for program in "$bot" "$server"; do
    [[ -x $program ]] || { echo "soak: no $program (build first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kel_soak_XXXXXX)
server_pid=""
trap '[[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
logs=${SOAK_LOGS:-}

# The kernel's UDP receive errors: "RcvbufErrors InErrors".
udp_errors() {
    awk '/^Udp:/ { if (seen) print $6, $4; seen = 1 }' /proc/net/snmp
}

# The receive drops of the stand-in's socket (the d of ss's skmem), or "-".
socket_drops() {
    local drops
    drops=$(ss -uamnp 2>/dev/null | grep -A1 "pid=$server_pid," | grep -o 'd[0-9]*)' | tr -d 'd)' || true)
    echo "${drops:--}"
}

rss_kb() {
    awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}

# make_files DIR SIZE... : one file of random bytes per size.
make_files() {
    local dir=$1 i=0
    shift
    mkdir -p "$dir"
    for size in "$@"; do
        head -c "$size" /dev/urandom >"$dir/file$i.bin"
        i=$((i + 1))
    done
}

# run NAME BOTS SECONDS FILES_DIR SERVER_OPTIONS -- BOT_OPTIONS
run() {
    local name=$1 bots=$2 seconds=$3 files=$4
    shift 4
    local server_options=() bot_options=()
    while [[ $1 != -- ]]; do server_options+=("$1"); shift; done
    shift
    bot_options=("$@")

    local out=$work/$name
    "$server" --port 0 --files "$files" --summary-every 60 "${server_options[@]}" >"$out.server" 2>&1 &
    server_pid=$!
    local port=""
    for _ in $(seq 50); do
        port=$(sed -n 's/^kel_testserver listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out.server")
        [[ -n $port ]] && break
        sleep 0.1
    done
    [[ -n $port ]] || { echo "soak: the stand-in did not start" >&2; cat "$out.server" >&2; exit 2; }

    local before after
    before=$(udp_errors)
    "$bot" --port "$port" --count "$bots" --seconds "$seconds" --files --summary "${bot_options[@]}" \
        >"$out.bots" 2>"$out.stderr" &
    local bot_pid=$! elapsed=0 rss=() highest_after_60=0 at_60=0
    while kill -0 "$bot_pid" 2>/dev/null; do
        sleep 1
        elapsed=$((elapsed + 1))
        if ((elapsed % 10 == 0)); then
            local kb
            kb=$(rss_kb "$server_pid")
            rss+=("${elapsed}s:$kb")
            ((elapsed == 60)) && at_60=$kb
            ((elapsed > 60 && kb > highest_after_60)) && highest_after_60=$kb
        fi
    done
    wait "$bot_pid" || true
    after=$(udp_errors)
    local drops
    drops=$(socket_drops)
    kill -INT "$server_pid"
    wait "$server_pid" || true
    server_pid=""

    local in_world links begun finished cut unfinished
    in_world=$(sed -n 's/^  bots at the end:.* \([0-9]*\) in world,.*/\1/p' "$out.stderr")
    links=$(sed -n 's/^  links: //p' "$out.stderr")
    # A download ends with its "ok" line, or is cut short when the bot drops its own link.
    read -r begun finished cut unfinished < <(awk '
        { bot = $1 }
        / web UI files: [0-9]+ in the manifest - downloading all$/ { open[bot] = 1; begun++ }
        / web UI files: [0-9]+ ok, 0 bad, / { if (open[bot]) finished++; open[bot] = 0 }
        / loses the connection / { if (open[bot]) cut++; open[bot] = 0 }
        END { for (b in open) left += open[b]; print begun + 0, finished + 0, cut + 0, left + 0 }' "$out.bots")
    echo "== $name: $bots bots, $seconds s"
    echo "  bots in the world at the end: ${in_world:-?} of $bots"
    echo "  links: ${links:-?}"
    echo "  downloads: $begun begun, $finished finished, $cut cut short by the bot's own link drop, $unfinished unfinished"
    echo "  stand-in RSS (KB): ${rss[*]}"
    if ((seconds > 60)); then
        echo "  stand-in RSS at 60 s: $at_60 KB, highest after: $highest_after_60 KB"
    fi
    echo "  kernel UDP RcvbufErrors InErrors: before $before, after $after; the stand-in's socket dropped $drops"

    local ok=1
    [[ ${in_world:-} == "$bots" ]] || ok=0
    [[ $links == "0 failed to connect, 0 ended by the server, "* ]] || ok=0
    ((begun > 0 && unfinished == 0)) || ok=0
    if ((ok)); then echo "  verdict: held"; else echo "  verdict: FAILED"; failed=1; fi
    if [[ -n $logs ]]; then mkdir -p "$logs" && cp "$out".* "$logs/"; fi
}

failed=0
make_files "$work/large" 1000000 500000 300000 192000
make_files "$work/small" 8192 4096 2048 512

run soak "${SOAK_BOTS:-300}" "${SOAK_SECONDS:-240}" "$work/large" --ground-items -- \
    --drop-link 20:3 --take --drop ItMw_1H_Torch:1
run fleet "${FLEET_BOTS:-1000}" "${FLEET_SECONDS:-60}" "$work/small" --
exit "$failed"
