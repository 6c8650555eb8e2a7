#!/usr/bin/env bash
# Runs the sharded fleet on the cluster of the current kubectl context and
# merges its figures:
#   bash deploy/run.sh
# KEL_IMAGE   the image (default kel-bot:latest, as in the job files)
# KEL_NAMESPACE  the namespace (default: the context's)
# Edit deploy/kel-bot-config.yaml for the server, the bots and the pass marks.
# The exit code is the merge's: 0 when every pass mark held, 3 when one failed;
# 1 when a job failed or did not finish in time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
image="${KEL_IMAGE:-kel-bot:latest}"
run="run-$(date -u +%Y%m%d-%H%M%S)"
config=kel-bot-config
shards=kel-bot
merge=kel-bot-merge

ns=()
if [ -n "${KEL_NAMESPACE:-}" ]; then ns=(--namespace "$KEL_NAMESPACE"); fi
k() { kubectl ${ns[@]+"${ns[@]}"} "$@"; }

# The job files with the image to run.
manifest() { sed "s|image: kel-bot:latest|image: $image|" "$here/$1"; }

# Waits until job $1 has completed (0) or failed (1), at most $2 seconds (1).
# Like `kubectl wait --for=condition=complete`, but it also stops as soon as the job fails.
wait_for_job() {
  local job=$1 deadline=$((SECONDS + $2)) state
  while [ "$SECONDS" -lt "$deadline" ]; do
    state=$(k get job "$job" -o jsonpath='{range .status.conditions[?(@.status=="True")]}{.type}{" "}{end}')
    case " $state " in
      *" Complete "*) return 0 ;;
      *" Failed "*) echo "run: job $job failed" >&2; return 1 ;;
    esac
    sleep 5
  done
  echo "run: job $job did not finish within $2 s" >&2
  return 1
}

# A job's pods cannot be changed: the last run's jobs go first, with their
# pods, before a new KEL_RUN could reach a retried pod of theirs.
k delete job "$shards" "$merge" --ignore-not-found --cascade=foreground --wait=true
k apply -f "$here/kel-bot-config.yaml" -f "$here/kel-bot-results.yaml"
# Every run writes to a folder of its own on the volume.
k patch configmap "$config" --type merge -p "{\"data\":{\"KEL_RUN\":\"$run\"}}" >/dev/null
seconds=$(k get configmap "$config" -o jsonpath='{.data.KEL_SECONDS}')
if ! [ "$seconds" -gt 0 ] 2>/dev/null; then
  echo "run: KEL_SECONDS must be a number of seconds above 0 (it is '$seconds'): the shards would never complete" >&2
  exit 1
fi

echo "run: $run, image $image"
manifest kel-bot-job.yaml | k apply -f -
# The run, the pods' start (pulling the image, the volume) and the goodbyes.
if ! wait_for_job "$shards" $((seconds + 600)); then
  k get pods -l "job-name=$shards" >&2 || true
  echo "run: see kubectl logs -l job-name=$shards --tail=-1 (the bots' log and --stats lines)" >&2
  exit 1
fi

manifest kel-bot-merge-job.yaml | k apply -f -
wait_for_job "$merge" 300 || true
k logs "job/$merge" || true
code=$(k get pods -l "job-name=$merge" \
  -o jsonpath='{.items[0].status.containerStatuses[0].state.terminated.exitCode}' || true)
echo "run: merged figures in $run/all.json on the volume kel-bot-results; the merge exited with $code"
[ -n "$code" ] || exit 1
exit "$code"
