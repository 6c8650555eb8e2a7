#!/usr/bin/env bash
# Checks the image recipe and the Kubernetes files without a cluster or a
# container runtime:
#   bash deploy/check.sh
# yamllint (strict) on every YAML file; bash -n and shellcheck on the scripts;
# the Dockerfile and .dockerignore by grep; then check_manifests.py: the
# manifests against each other, the coordinator's script and run.sh run with
# stand-ins for kel_bot and kubectl, the coordinator's script and the shards'
# command line run with build/kel_bot against build/kel_testserver, and the
# run stage's packages against the libraries of both. Exit code 1 on any problem.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

bash "$root/scripts/setup.sh" --test || exit 1

failures=0
verdict() {  # verdict "what was checked" command...
  local what=$1
  shift
  if "$@"; then
    echo "check: ok   $what"
  else
    echo "check: FAIL $what" >&2
    failures=$((failures + 1))
  fi
}

verdict "yamllint --strict" yamllint --strict -c "$here/.yamllint" "$here"/*.yaml
for script in "$here"/*.sh; do
  verdict "bash -n ${script#"$root"/}" bash -n "$script"
done
verdict "shellcheck deploy/*.sh" shellcheck "$here"/*.sh

dockerfile="$here/Dockerfile"
# The last stage, the one that becomes the image.
run_stage=$(awk '/^FROM /{stage=""} {stage=stage $0 "\n"} END{printf "%s", stage}' "$dockerfile")
builds_on_bookworm() { grep -Eq '^FROM debian:bookworm AS build$' "$dockerfile"; }
builds_with_scripts() { grep -q 'bash scripts/setup.sh' "$dockerfile" && grep -q 'bash scripts/build.sh' "$dockerfile"; }
runs_on_slim() { grep '^FROM ' "$dockerfile" | tail -n 1 | grep -Eq '^FROM debian:bookworm-slim\s*$'; }
copies_programs() { grep -Eq '^COPY --from=build .*/kel_bot .*/kel_testserver ' <<<"$run_stage"; }
installs_lean() {
  grep -q -- '--no-install-recommends' <<<"$run_stage" && grep -q 'rm -rf /var/lib/apt/lists' <<<"$run_stage"
}
not_root() {
  local user
  user=$(grep '^USER ' "$dockerfile" | tail -n 1 | cut -d' ' -f2)
  [[ $user =~ ^[1-9][0-9]*(:[0-9]+)?$ ]]
}
enters_kel_bot() { grep -Eq '^ENTRYPOINT \["kel_bot"\]$' "$dockerfile"; }
ignores_builds() { grep -qx '.git' "$root/.dockerignore" && grep -qx 'build\*' "$root/.dockerignore"; }
verdict "Dockerfile: builds on debian:bookworm" builds_on_bookworm
verdict "Dockerfile: builds with scripts/setup.sh and scripts/build.sh" builds_with_scripts
verdict "Dockerfile: runs on debian:bookworm-slim" runs_on_slim
verdict "Dockerfile: copies kel_bot and kel_testserver from the build" copies_programs
verdict "Dockerfile: run stage without recommends and without apt lists" installs_lean
verdict "Dockerfile: runs as a numeric user other than root" not_root
verdict "Dockerfile: ENTRYPOINT [\"kel_bot\"]" enters_kel_bot
verdict ".dockerignore leaves out .git and the build folders" ignores_builds

verdict "check_manifests.py" /usr/bin/python3 "$here/check_manifests.py"

if [ "$failures" -gt 0 ]; then
  echo "check: $failures check(s) failed" >&2
  exit 1
fi
echo "check: all passed"
