#!/usr/bin/env bash
# Runs command lines in a clone of one commit of this repository inside a
# brand-new minimal Debian of this machine's release, as a new user's machine
# starts: nothing but apt, bash and git. What the commands need, they install
# themselves, so a package missing from tools/install-deps.sh fails here.
#
#   tools/fresh-system.sh [--commit REV] [--with FILE]... [--take PATH DIR]... [--keep] COMMAND...
#
#   --commit REV     the commit to clone (default HEAD; uncommitted work is never there)
#   --with FILE      copy FILE into /root/with/ of the new system before the commands
#   --take PATH DIR  after every command passed, copy the project's PATH (a glob) out into DIR
#   --keep           leave the system in place and say where
#
# Each COMMAND is one shell command line, run in order from the clone's root;
# the first that fails ends the run with its status, and the time each took is
# printed. Needs root; installs mmdebstrap on this machine when it is missing.
# The base system is cached (CURVIX_FRESH_CACHE, default
# /var/cache/curvix-fresh) and remade when this machine's package sources
# change; installed packages are never cached. The package sources are this
# machine's own, copied in at every run.
set -euo pipefail

say() { echo "fresh-system: $*" >&2; }
die() { say "$*"; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
commit=HEAD
keep=0
with=()
take=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --commit) commit=$2; shift 2 ;;
    --with) with+=("$(realpath "$2")"); shift 2 ;;
    --take) take+=("$2" "$(realpath -m "$3")"); shift 3 ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || die "usage: tools/fresh-system.sh [--commit REV] [--with FILE]... [--take PATH DIR]... [--keep] COMMAND..."
[[ $(id -u) -eq 0 ]] || die "needs root (it makes a chroot)"
sha=$(git -C "$repo" rev-parse --verify "$commit^{commit}") || die "no commit $commit"

elapsed() { echo "$(($(date +%s) - $1)) s"; }
start_all=$(date +%s)

if ! command -v mmdebstrap >/dev/null; then
  say "installing mmdebstrap on this machine"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi

# This machine's package sources, as apt reads them now.
sources=()
[[ -s /etc/apt/sources.list ]] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] && sources+=("$f")
done
[[ ${#sources[@]} -gt 0 ]] || die "this machine has no apt sources to give the new system"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
[[ -n $suite ]] || die "cannot tell this machine's Debian release"
cache=${CURVIX_FRESH_CACHE:-/var/cache/curvix-fresh}
key=$(cat "${sources[@]}" | sha256sum | cut -c1-12)
base="$cache/$suite-$key-base.tar"
mkdir -p "$cache"
if [[ ! -s $base ]]; then
  t=$(date +%s)
  say "making a minimal $suite system (cached for later runs)"
  rm -f "$cache/$suite-"*-base.tar "$cache/$suite-part.tar"
  # mmdebstrap writes a tarball only to a name that ends in .tar.
  mmdebstrap --quiet --variant=apt --include=ca-certificates,git "$suite" "$cache/$suite-part.tar" "${sources[@]}" >&2
  mv "$cache/$suite-part.tar" "$base"
  say "base system: $(elapsed "$t")"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/curvix-fresh.XXXXXX")
mounted=()
finish() {
  local status=$?
  trap - EXIT INT TERM HUP
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  if [[ $keep -eq 1 ]]; then
    say "the system is kept at $root (unmounted)"
  else
    rm -rf --one-file-system "$root"
  fi
  say "total: $(elapsed "$start_all"), status $status"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

t=$(date +%s)
tar -C "$root" -xf "$base"
for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount -t devpts devpts "$root/dev/pts" ;;
  esac
  mounted+=("$root/$m")
done
mount -t tmpfs -o size=8g tmpfs "$root/tmp"
mounted+=("$root/tmp")
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
for f in "${sources[@]}"; do
  case $f in
    /etc/apt/sources.list) cp "$f" "$root/etc/apt/sources.list" ;;
    *) cp "$f" "$root/etc/apt/sources.list.d/" ;;
  esac
done
# This machine's own certificate authorities too, for a network that vouches
# for the registries' TLS with authorities of its own.
shopt -s nullglob
anchors=(/usr/local/share/ca-certificates/*.crt)
shopt -u nullglob
if [[ ${#anchors[@]} -gt 0 ]]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp "${anchors[@]}" "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null 2>&1 || say "could not add this machine's certificate authorities"
fi
git clone -q --no-checkout "$repo" "$root/root/project"
git -C "$root/root/project" checkout -q --detach "$sha"
mkdir -p "$root/root/with"
for f in "${with[@]}"; do cp -r "$f" "$root/root/with/"; done
say "new system with ${sha:0:12} cloned: $(elapsed "$t")"

for command in "$@"; do
  say "\$ $command"
  t=$(date +%s)
  status=0
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb CI="${CI:-}" CURVIX_FUZZ_SECONDS="${CURVIX_FUZZ_SECONDS:-}" \
    bash -c "cd /root/project && $command" </dev/null || status=$?
  say "$command: $(elapsed "$t"), status $status"
  [[ $status -eq 0 ]] || exit "$status"
done

for ((i = 0; i < ${#take[@]}; i += 2)); do
  mkdir -p "${take[i + 1]}"
  # The glob is the project's, expanded inside the project's folder.
  (cd "$root/root/project" && shopt -s nullglob && files=(${take[i]}) &&
    [[ ${#files[@]} -gt 0 ]] && cp -r "${files[@]}" "${take[i + 1]}/") ||
    { say "nothing matches ${take[i]}"; exit 1; }
done
