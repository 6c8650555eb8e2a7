#!/usr/bin/env bash
# Runs the fleet on the cluster of the current kubectl context: the
# coordinator first, then the shards that join it.
#   bash deploy/run.sh
# KEL_IMAGE   the image (default kel-bot:latest, as in the job files)
# KEL_NAMESPACE  the namespace (default: the context's)
# Edit deploy/kel-bot-config.yaml for the server, the bots and the pass marks.
# The exit code is the coordinator's: 0 when every pass mark held, 3 when one
# failed, 4 when the run is not valid (a shard lost); 1 when the coordinator
# did not start or did not finish in time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
image="${KEL_IMAGE:-kel-bot:latest}"
run="run-$(date -u +%Y%m%d-%H%M%S)"
config=kel-bot-config
shards=kel-bot
coordinator=kel-bot-coordinator

ns=()
if [ -n "${KEL_NAMESPACE:-}" ]; then ns=(--namespace "$KEL_NAMESPACE"); fi
k() { kubectl ${ns[@]+"${ns[@]}"} "$@"; }

# The job files with the image to run.
manifest() { sed "s|image: kel-bot:latest|image: $image|" "$here/$1"; }

job_state() { k get job "$1" -o jsonpath='{range .status.conditions[?(@.status=="True")]}{.type}{" "}{end}'; }

# Waits until job $1 has completed (0) or failed (1), at most $2 seconds (1).
# Like `kubectl wait --for=condition=complete`, but it also stops as soon as the job fails.
wait_for_job() {
  local job=$1 deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    case " $(job_state "$job") " in
      *" Complete "*) return 0 ;;
      *" Failed "*) echo "run: job $job failed" >&2; return 1 ;;
    esac
    sleep 5
  done
  echo "run: job $job did not finish within $2 s" >&2
  return 1
}

# Waits until the pod of job $1 runs (0), at most $2 seconds, or its job failed (1).
# (kubectl wait on a pod fails at once while the job has made none.)
wait_for_pod() {
  local job=$1 deadline=$((SECONDS + $2)) ready
  while [ "$SECONDS" -lt "$deadline" ]; do
    ready=$(k get pods -l "job-name=$job" -o jsonpath='{.items[*].status.conditions[?(@.type=="Ready")].status}')
    case " $ready " in *" True "*) return 0 ;; esac
    case " $(job_state "$job") " in *" Failed "*) echo "run: job $job failed" >&2; return 1 ;; esac
    sleep 2
  done
  echo "run: the pod of job $job did not start within $2 s" >&2
  return 1
}

# A job's pods cannot be changed: the last run's jobs go first, with their
# pods, before a new KEL_RUN could reach a retried pod of theirs (kel-bot-merge
# is the job of runs before the coordinator).
k delete job "$shards" "$coordinator" kel-bot-merge --ignore-not-found --cascade=foreground --wait=true
k apply -f "$here/kel-bot-config.yaml" -f "$here/kel-bot-results.yaml"
# Every run writes to a folder of its own on the volume.
k patch configmap "$config" --type merge -p "{\"data\":{\"KEL_RUN\":\"$run\"}}" >/dev/null
seconds=$(k get configmap "$config" -o jsonpath='{.data.KEL_SECONDS}')
if ! [ "$seconds" -gt 0 ] 2>/dev/null; then
  echo "run: KEL_SECONDS must be a number of seconds above 0 (it is '$seconds'): the shards would never complete" >&2
  exit 1
fi
join_wait=$(k get configmap "$config" -o jsonpath='{.data.KEL_JOIN_WAIT}')

echo "run: $run, image $image"
manifest kel-bot-coordinator.yaml | k apply -f -
# The shards try to join for 60 s: they start once the coordinator listens.
if ! wait_for_pod "$coordinator" 600; then
  k logs "job/$coordinator" >&2 || true
  exit 1
fi
manifest kel-bot-job.yaml | k apply -f -
# The shards' start (pulling the image), the run and the goodbyes.
wait_for_job "$coordinator" $((join_wait + seconds + 600)) || true
k logs "job/$coordinator" || true
code=$(k get pods -l "job-name=$coordinator" \
  -o jsonpath='{.items[0].status.containerStatuses[0].state.terminated.exitCode}' || true)
if [ "$code" != 0 ]; then
  k get pods -l "job-name=$shards" >&2 || true
  echo "run: see kubectl logs -l job-name=$shards --tail=-1 (the shards' bots and --stats lines)" >&2
fi
echo "run: the run's outputs are in $run/ on the volume kel-bot-results; the coordinator exited with $code"
[ -n "$code" ] || exit 1
exit "$code"
