#!/usr/bin/env bash
# The Debian package on a machine that has not built Curvix (CI runs it on a
# brand-new Debian of its own): installed with apt from the file alone, so its
# own dependency list must bring everything it needs; used as a user uses it;
# purged without a trace.
#   tools/package-test.sh PACKAGE.deb
#
# 1. apt installs the package; before anything else is installed, the tool
#    runs and finds the installed module, and no module of the package lacks
#    a library.
# 2. The installed curvix-render renders the demo gallery.
# 3. With the test's own programs installed (tools/install-deps.sh
#    --package-test), ffmpeg and melt bend a generated clip through the
#    installed frei0r filter with no FREI0R_PATH, and man shows the page.
# 4. apt purges the package, and nothing of it is left: dpkg knows none of its
#    files, and none of its files or folders remains.
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package-test: $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
elapsed() { echo "$(($(date +%s) - $1)) s"; }
[[ $# -eq 1 && -f $1 ]] || { say "usage: tools/package-test.sh PACKAGE.deb"; exit 2; }
[[ $(id -u) -eq 0 ]] || { say "needs root: it installs and purges the package"; exit 2; }
deb=$(realpath "$1")
name=$(dpkg-deb -f "$deb" Package)
# (Outputs are taken whole before they are searched: a search that stops at
# its first match would end the writer with SIGPIPE, which pipefail counts.)
status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
[[ $status != *" installed" ]] || fail "$name is installed already"
export DEBIAN_FRONTEND=noninteractive
unset FREI0R_PATH
work=$(mktemp -d "${TMPDIR:-/tmp}/curvix-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

t=$(date +%s)
say "installing $(basename "$deb") with apt"
apt-get update -qq
apt-get install -y -qq "$deb" >/dev/null
# What the package holds, for the purge to account for.
dpkg -L "$name" | grep -v '^/\.$' >"$work/files"
version=$(curvix-render --version) || fail "the installed curvix-render does not run"
echo "$version"
[[ $version == *"(/usr/lib/curvix/Curvix.so)"* ]] || fail "curvix-render did not load /usr/lib/curvix/Curvix.so"
[[ $(command -v curvix-render) == /usr/bin/curvix-render ]] || fail "curvix-render is not /usr/bin/curvix-render"
while read -r path; do
  [[ -f $path && $path == *.so ]] || continue
  libraries=$(ldd "$path") || fail "ldd $path failed"
  [[ $libraries != *"not found"* ]] || fail "$path lacks libraries the package does not bring: $libraries"
done <"$work/files"
say "installed: $(elapsed "$t")"

t=$(date +%s)
(cd "$work" && curvix-render --demo demo >/dev/null)
count=$(find "$work/demo" -name '*.png' | wc -l)
[[ -s $work/demo/contact-sheet.png && $count -eq 12 ]] || fail "the demo made $count PNGs"
say "the installed curvix-render rendered the demo ($count PNGs): $(elapsed "$t")"

t=$(date +%s)
tools/install-deps.sh --package-test
say "the test's own programs installed: $(elapsed "$t")"

t=$(date +%s)
# A generated clip, then its frames as the filter sees them (RGBA), through
# the filter at Amount 0 (0.5 of its range), and bent.
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=24:duration=1 -c:v ffv1 "$work/clip.mkv"
frames() { ffmpeg -v error -i "$work/clip.mkv" -vf "$1" -f framemd5 - 2>"$work/ffmpeg.err" | grep -v '^#'; }
plain=$(frames format=rgba)
still=$(frames 'frei0r=curvix:0.5') || fail "ffmpeg could not run frei0r=curvix: $(cat "$work/ffmpeg.err")"
bent=$(frames 'frei0r=curvix:0.8|boxer') || fail "ffmpeg could not run frei0r=curvix: $(cat "$work/ffmpeg.err")"
[[ ! -s $work/ffmpeg.err ]] || fail "the filter complained: $(cat "$work/ffmpeg.err")"
[[ $(wc -l <<<"$plain") -eq 24 ]] || fail "the clip has $(wc -l <<<"$plain") frames, not 24"
[[ $still == "$plain" ]] || fail "at Amount 0 the filter changed the frames"
hashes() { awk -F, '{ gsub(/ /, "", $6); print $6 }' <<<"$1"; }
same=$(comm -12 <(hashes "$plain" | sort) <(hashes "$bent" | sort) | wc -l)
[[ $same -eq 0 ]] || fail "bent, $same of 24 frames came out unchanged"
say "ffmpeg bent a clip through frei0r=curvix from /usr/lib/frei0r-1: $(elapsed "$t")"

t=$(date +%s)
filters=$(melt -query filters 2>/dev/null) || fail "melt -query filters failed"
[[ $filters == *frei0r.curvix* ]] || fail "melt does not list frei0r.curvix"
melt -silent "$work/clip.mkv" -filter frei0r.curvix Amount=0.8 Style=boxer \
  -consumer avformat:"$work/melt.mkv" vcodec=ffv1 >/dev/null 2>&1 || fail "melt could not bend the clip"
[[ -s $work/melt.mkv ]] || fail "melt wrote nothing"
say "melt bent the clip through frei0r.curvix: $(elapsed "$t")"

page=$(man -w curvix-render) || fail "man finds no page curvix-render"
[[ $page == /usr/share/man/man1/curvix-render.1.gz ]] || fail "man found $page"
manual=$(MANWIDTH=120 man curvix-render 2>&1) || fail "man curvix-render failed: $manual"
for wanted in "curvix-render - bend images" "--module PATH" "/usr/lib/curvix/Curvix.so" \
  "/usr/share/doc/curvix/guide.md"; do
  [[ $manual == *"$wanted"* ]] || fail "man curvix-render does not show '$wanted'"
done
say "man curvix-render shows the page ($(wc -l <<<"$manual") lines)"

t=$(date +%s)
apt-get purge -y -qq "$name" >/dev/null
if dpkg -L "$name" >/dev/null 2>&1; then fail "dpkg still knows files of $name after the purge"; fi
left=()
while read -r path; do
  [[ -e $path || -L $path ]] || continue
  # A folder other packages also own (/usr/bin) stays, as it should.
  [[ -d $path ]] && dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done <"$work/files"
for path in /usr/bin/curvix-render /usr/lib/curvix /usr/lib/frei0r-1/curvix.so /usr/share/doc/curvix \
  /usr/share/man/man1/curvix-render.1.gz; do
  [[ -e $path ]] && left+=("$path")
done
[[ ${#left[@]} -eq 0 ]] || fail "left behind after the purge: ${left[*]}"
say "purged; nothing of its $(wc -l <"$work/files") paths is left: $(elapsed "$t")"
