#!/usr/bin/env bash
# Runs CMD... as root inside a fresh minimal Debian 12 root, in a clean clone of
# this repository's committed HEAD, with a clean environment and no DISPLAY:
#   bash scripts/fresh-root.sh bash scripts/test.sh
# Nothing installed on this machine reaches the root: it is made by mmdebstrap
# (variant minbase; installed here first if missing) from Debian's archive
# through this machine's apt sources.
# Only apt's cache of downloaded .deb files is shared, to save downloading.
# /proc, /dev, /dev/pts, /sys and a tmpfs /tmp are mounted in private mount and
# pid namespaces, so everything CMD starts ends with it and nothing stays
# mounted. Returns CMD's exit code. FRESH_ROOT_KEEP=1 keeps the root folder.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 CMD..." >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: run this as root (it builds a root file system and mounts into it)" >&2; exit 2; }
if ! command -v mmdebstrap >/dev/null; then
  echo "fresh-root: installing mmdebstrap" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi
for tool in mmdebstrap unshare git; do
  command -v "$tool" >/dev/null || { echo "fresh-root: needs $tool (apt-get install mmdebstrap util-linux git)" >&2; exit 2; }
done
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
root=$(mktemp -d "${FRESH_ROOT_PARENT:-/var/tmp}/tavrel-root.XXXXXX")
cache=/var/cache/apt/archives
child=""

cleanup() {
  trap '' INT TERM  # a second Ctrl+C must not leave the root behind
  # unshare ignores INT and TERM while it waits; killed, it takes its child, the
  # pid namespace's first process, with it, and the namespace ends every process.
  if [ -n "$child" ]; then kill -KILL "$child" 2>/dev/null; wait "$child" 2>/dev/null; fi
  # Keep what the root downloaded, for the next run.
  [ -d "$root$cache" ] && cp -n "$root$cache"/*.deb "$cache"/ 2>/dev/null
  if [ "${FRESH_ROOT_KEEP:-0}" = 1 ]; then echo "fresh-root: kept $root" >&2
  else rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The host's apt sources and the few apt options they need (snapshot mirrors
# turn off Valid-Until checks; a proxy must be used the same way).
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list
aptopts=()
while IFS= read -r line; do aptopts+=(--aptopt="$line;"); done < <(
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' || true)

echo "fresh-root: making a minimal Debian 12 root in $root" >&2
mkdir -p "$root$cache"
cp -l "$cache"/*.deb "$root$cache"/ 2>/dev/null || cp "$cache"/*.deb "$root$cache"/ 2>/dev/null || true
mmdebstrap --quiet --variant=minbase --skip=check/empty --skip=cleanup/apt \
  "${aptopts[@]}" bookworm "$root" "$sources" >&2

# A clean clone of the committed tree; the working copy's changes stay out.
git clone --quiet --no-hardlinks "$repo" "$root/root/tavrel"
echo "fresh-root: $(git -C "$root/root/tavrel" log -1 --format='%h %s')" >&2

inner='
set -e
r=$1; shift
mount -t proc proc "$r/proc"
mount -t sysfs sysfs "$r/sys"
mount -t tmpfs -o mode=755 tmpfs "$r/dev"
for d in null zero full random urandom tty; do
  touch "$r/dev/$d"; mount --bind "/dev/$d" "$r/dev/$d"
done
mkdir -p "$r/dev/pts" "$r/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$r/dev/pts"
ln -s pts/ptmx "$r/dev/ptmx"
mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
ln -s /proc/self/fd "$r/dev/fd"
mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
exec chroot "$r" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TAVREL_FRESH_ROOT=1 \
  /bin/bash -c "cd /root/tavrel && exec \"\$@\"" bash "$@"
'
set +e
unshare --mount --pid --fork --propagation private --kill-child \
  bash -c "$inner" bash "$root" "$@" </dev/null &
child=$!
wait "$child"
status=$?
child=""
set -e
echo "fresh-root: exit $status" >&2
exit "$status"
