#!/usr/bin/env bash
# Installs what building and testing kel_bot needs, on Debian, as root (or through sudo),
# without recommended packages. Quiet and quick when everything is already there.
#   bash scripts/setup.sh          what building kel_bot and kel_testserver needs
#   bash scripts/setup.sh --test   also the tests, the benchmarks, the manual pages and the deploy checks
#   bash scripts/setup.sh --all    also clang with its sanitizer and fuzzer runtimes, and podman
#                                  with debootstrap to build the image and its base
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libenet-dev libsodium-dev liburing-dev nlohmann-json3-dev
          prometheus-cpp-dev libtomlplusplus-dev libmicrohttpd-dev libjs-dygraphs)
testing=(libgtest-dev libbenchmark-dev prometheus python3 yamllint python3-yaml python3-junitparser
         python3-markdown shellcheck help2man man-db chromium fonts-dejavu-core
         iproute2)
case "${1:-}" in
  "") ;;
  --test) packages+=("${testing[@]}") ;;
  --all) packages+=("${testing[@]}" clang libclang-rt-14-dev podman debootstrap) ;;
  *) echo "setup: unknown argument '$1' (--test or --all)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
