#!/usr/bin/env bash
# Installs what building and testing kel_bot needs, on Debian, as root (or through sudo).
# Quiet and quick when everything is already there.
#   bash scripts/setup.sh         the build, the suite and the deploy checks
#   bash scripts/setup.sh --all   also clang with its sanitizer and fuzzer runtimes, and podman
#                                 with debootstrap to build the image and its base
set -euo pipefail

packages=(g++ cmake make pkg-config libenet-dev libsodium-dev liburing-dev libgtest-dev libbenchmark-dev
          nlohmann-json3-dev prometheus-cpp-dev libmicrohttpd-dev libtomlplusplus-dev prometheus python3
          yamllint python3-yaml python3-junitparser python3-markdown shellcheck help2man man-db)
if [ "${1:-}" = --all ]; then
  packages+=(clang libclang-rt-14-dev podman debootstrap)
fi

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
