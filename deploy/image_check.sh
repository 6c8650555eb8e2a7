#!/usr/bin/env bash
# Builds the image from deploy/Dockerfile with podman and runs both programs
# from its files as the image's user: kel_testserver --help, kel_bot --version,
# and five bots from the image against the stand-in server from the image on
# loopback; the server must then stop on SIGTERM:
#   bash deploy/image_check.sh
# The base images (debian:SUITE and debian:SUITE-slim, SUITE from the
# Dockerfile) are made with debootstrap from this machine's Debian mirror and
# kept in podman's storage under build-image/ (or $KEL_IMAGE_DIR) for the next
# run; the built image and everything else large is removed at the end.
# podman run may not set resource limits here, so a container is the image's
# files, exported, entered with chroot, with /proc and a few device nodes
# mounted in. Exit code 0 when everything passed or when podman cannot build
# on this machine (one line says why), 1 on a failure.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
work="${KEL_IMAGE_DIR:-$root/build-image}"
image=localhost/kel-bot:check
started=$SECONDS

note() { echo "image: $1 ($((SECONDS - started)) s so far)"; }
skip() {
  echo "image: skipped ($1)"
  exit 0
}
fail() {
  echo "image: FAIL $1" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "podman's storage, debootstrap and chroot need root"
# Root's own tools (debootstrap, chroot) live in the sbin folders, which a
# caller's PATH, such as a minimal environment's, may leave out.
PATH="$PATH:/usr/sbin:/sbin"
for tool in podman debootstrap chroot mount; do
  command -v "$tool" >/dev/null || skip "no $tool here: bash scripts/setup.sh --all installs it"
done
suite=$(sed -n 's/^FROM debian:\([a-z]*\) AS build$/\1/p' "$here/Dockerfile")
[ -n "$suite" ] || fail "deploy/Dockerfile: no 'FROM debian:SUITE AS build' line"
mkdir -p "$work"
work="$(cd "$work" && pwd)"  # podman's storage remembers its paths
pod=(podman --root "$work/storage" --runroot "$work/run" --tmpdir "$work/run/libpod"
     --storage-driver overlay --cgroup-manager cgroupfs --events-backend none)

# Mounts left under a folder (also by an earlier run that was killed), deepest first.
unmount_under() {
  local dir=$1 mountpoint
  awk -v dir="$dir/" 'substr($2, 1, length(dir)) == dir {print $2}' /proc/self/mounts | sort -r |
    while read -r mountpoint; do umount "$mountpoint" || umount -l "$mountpoint"; done
}
# rm -rf that never reaches into what is still mounted inside.
remove() {
  [ -e "$1" ] || return 0
  unmount_under "$1"
  rm -rf --one-file-system "$1"
}

base="$work/base-rootfs"
rootfs="$work/image-rootfs"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  remove "$rootfs" || true
  remove "$base" || true
  "${pod[@]}" rm --all --force >/dev/null 2>&1 || true
  "${pod[@]}" rmi --force "$image" >/dev/null 2>&1 || true
  "${pod[@]}" image prune --force >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM
cleanup

# "SUITE URI" for every enabled deb source of this machine, both file formats.
apt_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ } print $(i + 1), $i }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        delete field
        for (j = 1; j <= NF; j++) {
          if ($j !~ /^[A-Za-z-]+:/) continue
          key = tolower(substr($j, 1, index($j, ":") - 1))
          field[key] = substr($j, index($j, ":") + 1)
        }
        if (field["types"] !~ /(^|[ \t])deb([ \t]|$)/ || tolower(field["enabled"]) ~ /no/) next
        ns = split(field["suites"], suites, /[ \t]+/)
        nu = split(field["uris"], uris, /[ \t]+/)
        for (s = 1; s <= ns; s++) for (u = 1; u <= nu; u++) if (suites[s] != "" && uris[u] != "") print suites[s], uris[u]
      }' "$f"
  done
}

# The base images made as Debian makes its own: minbase, no package lists or
# caches, an empty /dev, the sources of the mirror in use; the slim one without
# documentation, manual pages and translations.
make_base_images() {
  local mirror security
  mirror=$(apt_sources | awk -v s="$suite" '$1 == s {print $2; exit}')
  [ -n "$mirror" ] || mirror=$(apt_sources | awk '$2 ~ /\/debian\/?$/ {print $2; exit}')
  [ -n "$mirror" ] || skip "no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d"
  security=$(apt_sources | awk -v s="$suite-security" '$1 == s {print $2; exit}')
  # Without a sync after every file dpkg installs the base in half the
  # time; a crash loses nothing that the next run would not make again.
  if ! DPKG_FORCE=unsafe-io,security-mac,downgrade \
    timeout 900 debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    skip "debootstrap could not make a $suite base from $mirror (build-image/debootstrap.log)"
  fi
  unmount_under "$base"
  rm -rf "${base:?}"/dev/* "$base"/var/lib/apt/lists/* "$base"/var/cache/apt/archives/*.deb "$base"/var/cache/apt/*.bin
  rm -f "$base/etc/apt/sources.list" "$base/etc/hostname" "$base/etc/resolv.conf"
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$mirror" "$suite" "$suite"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    [ -z "$security" ] ||
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: %s\n' \
        "$security" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg
  } >"$base/etc/apt/sources.list.d/debian.sources"
  # The settings of Debian's images: no package caches in the layers, no
  # translations, compressed lists, no sync after every file.
  local apt="$base/etc/apt/apt.conf.d" clean
  clean='rm -f /var/cache/apt/archives/*.deb /var/cache/apt/archives/partial/*.deb /var/cache/apt/*.bin || true'
  printf 'DPkg::Post-Invoke { "%s"; };\nAPT::Update::Post-Invoke { "%s"; };\nDir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n' \
    "$clean" "$clean" >"$apt/docker-clean"
  echo 'Acquire::Languages "none";' >"$apt/docker-no-languages"
  echo 'Acquire::GzipIndexes "true";' >"$apt/docker-gzip-indexes"
  echo 'Apt::AutoRemove::SuggestsImportant "false";' >"$apt/docker-autoremove-suggests"
  echo force-unsafe-io >"$base/etc/dpkg/dpkg.cfg.d/docker-apt-speedup"
  import_base "debian:$suite"

  find "$base/usr/share/doc" -mindepth 1 -not -type d -not -name copyright -delete
  rm -rf "$base"/usr/share/{man,info,groff,lintian,linda,locale}/*
  printf 'path-exclude /usr/share/%s/*\n' doc man info groff lintian linda locale >"$base/etc/dpkg/dpkg.cfg.d/docker"
  echo 'path-include /usr/share/doc/*/copyright' >>"$base/etc/dpkg/dpkg.cfg.d/docker"
  import_base "debian:$suite-slim"
  remove "$base"
}
import_base() {
  tar --numeric-owner -C "$base" -c . |
    "${pod[@]}" import --quiet --change 'ENV PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin' \
      --change 'CMD ["bash"]' - "localhost/$1" >/dev/null
}

# No layers kept: the storage keeps the base images alone from one run to the next.
build_options=(--isolation chroot --network host --pull=never --layers=false)
"${pod[@]}" info >"$work/podman-info.log" 2>&1 || skip "podman does not start here: $(tail -n 1 "$work/podman-info.log")"
if "${pod[@]}" image exists "localhost/debian:$suite" && "${pod[@]}" image exists "localhost/debian:$suite-slim"; then
  note "debian:$suite and debian:$suite-slim from an earlier run"
else
  note "making debian:$suite and debian:$suite-slim with debootstrap"
  make_base_images
fi

# A one-step build tells a podman that cannot run build steps here from a broken image.
probe="$work/probe"
mkdir -p "$probe"
printf 'FROM debian:%s\nRUN true\n' "$suite" >"$probe/Containerfile"
"${pod[@]}" build "${build_options[@]}" --quiet "$probe" >"$work/probe.log" 2>&1 ||
  skip "podman cannot run a build step here: $(tail -n 1 "$work/probe.log")"
rm -rf "$probe"

note "building deploy/Dockerfile (build-image/build.log)"
build_started=$SECONDS
if ! timeout 1800 "${pod[@]}" build "${build_options[@]}" -f "$here/Dockerfile" -t "$image" "$root" 2>&1 |
  while IFS= read -r line; do printf '%(%H:%M:%S)T %s\n' -1 "$line"; done >"$work/build.log"; then
  tail -n 40 "$work/build.log" >&2
  fail "deploy/Dockerfile did not build (build-image/build.log)"
fi
size=$("${pod[@]}" image inspect --format '{{.Size}}' "$image")
note "built in $((SECONDS - build_started)) s, $((size / 1000000)) MB"

# The image's own settings, as a container runtime would apply them.
user=$("${pod[@]}" image inspect --format '{{.Config.User}}' "$image")
workdir=$("${pod[@]}" image inspect --format '{{.Config.WorkingDir}}' "$image")
mapfile -t env < <("${pod[@]}" image inspect --format '{{range .Config.Env}}{{println .}}{{end}}' "$image" | sed '/^$/d')
mapfile -t entrypoint < <("${pod[@]}" image inspect --format '{{range .Config.Entrypoint}}{{println .}}{{end}}' "$image" | sed '/^$/d')
[[ $user =~ ^[1-9][0-9]*:[0-9]+$ ]] || fail "the image's user is '$user', not a numeric user:group other than root"
[ "${entrypoint[*]}" = kel_bot ] || fail "the image's entry point is '${entrypoint[*]}', not kel_bot"

container=$("${pod[@]}" create --network none "$image")
mkdir -p "$rootfs"
"${pod[@]}" export "$container" | tar --numeric-owner -C "$rootfs" -x
"${pod[@]}" rm "$container" >/dev/null
home=$(awk -F: -v uid="${user%%:*}" '$3 == uid {print $6}' "$rootfs/etc/passwd")
mkdir -p "$rootfs/dev" "$rootfs/proc"
for node in null zero random urandom; do
  [ -e "$rootfs/dev/$node" ] || : >"$rootfs/dev/$node"
  mount --bind "/dev/$node" "$rootfs/dev/$node"
done
mount -t proc proc "$rootfs/proc"

# A command in the image's files, as its user, in its folder, with its environment.
in_image=(chroot --userspec="$user" "$rootfs" /usr/bin/env -i -C "${workdir:-/}" HOME="${home:-/}" "${env[@]}")

version=$(sed -n 's/^#define KEL_VERSION "\(.*\)"$/\1/p' "$root/protocol/version.h")
help=$(timeout 30 "${in_image[@]}" kel_testserver --help) || fail "kel_testserver --help from the image ended with $?"
[[ $help == "kel_testserver - "* ]] || fail "kel_testserver --help from the image printed: ${help%%$'\n'*}"
out=$(timeout 30 "${in_image[@]}" "${entrypoint[@]}" --version) || fail "kel_bot --version from the image ended with $?"
[ "$out" = "kel_bot $version" ] || fail "kel_bot --version from the image printed '$out', not 'kel_bot $version'"
echo "image: ok   kel_testserver --help and kel_bot --version from the image as user $user"

# timeout passes the SIGTERM below on to the server, and only to it: without
# --foreground it sends the signal to its process group as well, and a second
# SIGTERM ends the server at once (its handler serves once, as kel_bot's does).
timeout --foreground 120 "${in_image[@]}" kel_testserver --port 0 >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^kel_testserver listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  if [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
[ -n "$port" ] || fail "kel_testserver from the image did not start: $(head -n 3 "$work/server.log")"
code=0
timeout 60 "${in_image[@]}" "${entrypoint[@]}" --port "$port" --count 5 --seconds 3 --summary >"$work/bot.log" 2>"$work/bot.err" || code=$?
problems=()
[ "$code" -eq 0 ] || problems+=("exit code $code")
for bot in 1 2 3 4 5; do
  grep -q "^\[Bot$bot\] welcome: id " "$work/bot.log" || problems+=("no '[Bot$bot] welcome: id'")
done
grep -qx 'kel_bot finished' "$work/bot.log" || problems+=("no 'kel_bot finished'")
if [ ${#problems[@]} -gt 0 ]; then
  cat "$work/bot.log" "$work/bot.err" >&2
  fail "kel_bot from the image against kel_testserver from the image: ${problems[*]}"
fi
kill -TERM "$server"
code=0
wait "$server" || code=$?
server=""
if [ "$code" -ne 0 ] || ! grep -qx 'kel_testserver stopped' "$work/server.log"; then
  fail "kel_testserver from the image did not stop on SIGTERM (exit code $code)"
fi
echo "image: ok   5 bots welcomed by kel_testserver on 127.0.0.1:$port, both from the image as user $user"
note "all passed; the image was $((size / 1000000)) MB"
