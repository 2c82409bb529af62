#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, the way ctest runs the
# Windows tests: a prefix of the build's own (created once, even when several
# tests start at the same moment), Wine's own chatter off, and the program's
# exit code passed through.
#   tools/wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 PREFIX PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
prefix=$1
shift
wine=${CURVIX_WINE:-/usr/lib/wine/wine64}
if [[ ! -x $wine ]]; then
  echo "wine-run: $wine not found; install the Debian package wine64" >&2
  exit 127
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No offers to install Mono or Gecko: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$(dirname "$prefix")"
{
  flock 9
  if [[ ! -f $prefix/system.reg ]]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
  fi
} 9>"$prefix.lock"

exec "$wine" "$@"
