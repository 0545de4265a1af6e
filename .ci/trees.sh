# What the scripts that make Debian trees share (.ci/tree, .ci/package,
# tools/mesa-release-study): messages, the host's Debian mirror, package
# lists, mmdebstrap, and commands run in private mount and PID namespaces
# that end with the script however it ends. Sourced by a bash script that
# has set "prog" (its name in messages); the script's temporary directory,
# "work", is removed when it exits.
# shellcheck shell=bash disable=SC2034,SC2154 # prog is the caller's; the
# hooks' variables are for the callers

die() {
  printf '%s: %s\n' "$prog" "$1" >&2
  exit 1
}

step() {
  printf '\n==== %s\n' "$1"
}

# The host's main Debian archive (not -updates or -security), as apt itself
# reads it from the sources; every suite is served from the same place.
host_mirror() {
  local codename
  codename="$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)"
  # shellcheck disable=SC2016 # apt's own placeholders, not the shell's
  apt-get indextargets --format '$(RELEASE) $(SITE)' 'Identifier: Packages' |
    awk -v release="$codename" '$1 == release { print $2; exit }'
}

# The package list as one comma-separated argument. Each name must look like
# a Debian package name, so that no line of the file can turn into an option
# of mmdebstrap or apt.
tree_packages() {
  local file=$1 name list=""
  while read -r name _; do
    [[ -n $name ]] || continue
    [[ $name =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || die "not a Debian package name: $file: $name"
    list+="${list:+,}$name"
  done < <(sed 's/#.*//' "$file")
  [[ -n $list ]] || die "no packages listed: $file"
  printf '%s\n' "$list"
}

# Runs a command as the first process of new private mount and PID
# namespaces. It runs in the background so that a signal reaches this
# script's traps at once; bash would start it with SIGINT and SIGQUIT
# ignored, and the tests check how programs end on SIGINT, so env gives the
# namespace the default handling back. Should this script be killed with
# no chance to clean up, the parent-death signal ends unshare, and
# --kill-child the namespace with it.
ns_pid=""
contained() {
  setpriv --pdeathsig KILL -- env --default-signal=INT,QUIT \
    unshare --mount --propagation private --pid --fork --kill-child -- "$@" &
  ns_pid=$!
  local status=0
  wait "$ns_pid" || status=$?
  ns_pid=""
  return "$status"
}

# unshare blocks SIGINT and SIGTERM while it waits, and the namespace's
# first process is init there, which takes only SIGKILL from outside. Its
# end kills all the others, and unshare returns once they are all gone
# (saying "sigprocmask unblock failed", its harmless word on a SIGKILLed
# child).
stop_contained() {
  [[ -n $ns_pid ]] || return 0
  local init
  for init in $(pgrep -P "$ns_pid" || true); do
    kill -KILL "$init" 2>/dev/null || true
  done
  wait "$ns_pid" 2>/dev/null || true
  ns_pid=""
}

# Background jobs of the script (each stops its own namespaces on SIGTERM),
# which must end before the directory goes.
background_pids=()
stop_background() {
  local pid
  for pid in "${background_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${background_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  background_pids=()
}

work=""
cleanup() {
  local status=$?
  stop_background
  stop_contained
  if [[ -n $work ]] && ! rm -rf --one-file-system -- "$work"; then
    printf '%s: cannot remove the tree: %s\n' "$prog" "$work" >&2
    [[ $status -ne 0 ]] || status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Makes a Debian tree of RELEASE at TARGET from MIRROR, with mmdebstrap's
# OPTIONS besides (--include=..., hooks), in the namespaces above. The
# mirror is a snapshot whose sid Release file is past its Valid-Until date.
debian_tree() {
  local release=$1 target=$2 mirror=$3
  shift 3
  contained mmdebstrap --mode=root --variant=apt \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    "$@" "$release" "$target" "$mirror"
}

# mmdebstrap hooks and commands for a tree's chroot. source_copy_hook copies
# the source tree OFFSCREEN_SRC (an exported variable) to the tree's /src as
# it is, without the host's build directories or git's data; in_tree runs a
# command chrooted there with a clean environment (no DISPLAY or
# WAYLAND_DISPLAY: the programs need no display). A hook runs the tree's
# command as: chroot "$1" $in_tree COMMAND...
# shellcheck disable=SC2016 # for the hook's shell
source_copy_hook='mkdir "$1/src" && tar -C "$OFFSCREEN_SRC" --exclude=./.git \
  --exclude=./build --exclude="./build-*" -c . | tar -x -C "$1/src"'
in_tree='/usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8'
