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
#    --package-test), Debian's checker (lintian -EvIL +pedantic) finds
#    nothing in the package; ffmpeg and melt bend a generated clip through the
#    installed frei0r filter with no FREI0R_PATH; GStreamer lists the filter
#    as an element and a pipeline's frame is curvix-render's, cut to the
#    layer; the projects Kdenlive and Shotcut saved (tests/editors/data), with
#    the panels the package installs for them, render through melt as
#    curvix-render renders their frames; and man shows both manual pages,
#    every document they name installed under the name they give.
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
# Nothing at any level, the overrides the package carries aside (each with
# its reason in /usr/share/lintian/overrides/curvix).
tags=$(lintian -EvIL +pedantic "$deb" 2>&1 | grep -v '^running with root privileges') || true
[[ -z $tags ]] || fail "lintian -EvIL +pedantic reports: $tags"
say "lintian -EvIL +pedantic: nothing to report: $(elapsed "$t")"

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

# What curvix-render makes of PNG with the values after it, cut to the layer
# (layer pixel (x, y) lies at (x + origin_x, y + origin_y) of its output;
# what the output does not hold is transparent) as width x height RGBA bytes
# in OUT.
#   render_layer PNG OUT WIDTH HEIGHT curvix-render options...
render_layer() {
  local png=$1 out=$2 w=$3 h=$4
  shift 4
  curvix-render "$png" "$work/layer.png" --report "$work/layer.json" "$@" >/dev/null ||
    fail "curvix-render $* failed"
  local report ox oy pad
  report=$(cat "$work/layer.json")
  ox=$(grep -o '"origin_x": -\?[0-9]*' <<<"$report" | grep -o -- '-\?[0-9]*$')
  oy=$(grep -o '"origin_y": -\?[0-9]*' <<<"$report" | grep -o -- '-\?[0-9]*$')
  pad=$((2 * (w + h)))
  ffmpeg -v error -y -i "$work/layer.png" -vf "format=rgba,pad=iw+2*$pad:ih+2*$pad:$pad:$pad:color=black@0,crop=$w:$h:$((pad + ox)):$((pad + oy))" \
    -f rawvideo -pix_fmt rgba "$out" || fail "ffmpeg could not cut curvix-render's output to the layer"
}

t=$(date +%s)
inspect=$(gst-inspect-1.0 frei0r-filter-curvix 2>&1) || fail "gst-inspect-1.0 finds no frei0r-filter-curvix: $inspect"
for wanted in "Curvix" "amount" "style" "top-x" "high-quality"; do
  [[ $inspect == *"$wanted"* ]] || fail "gst-inspect-1.0 frei0r-filter-curvix does not show '$wanted'"
done
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=24 -frames:v 1 -pix_fmt rgba "$work/gst.png"
ffmpeg -v error -i "$work/gst.png" -f rawvideo -pix_fmt rgba "$work/gst-in.rgba"
gst-launch-1.0 -q filesrc location="$work/gst-in.rgba" ! \
  rawvideoparse width=320 height=240 format=rgba framerate=24/1 ! \
  frei0r-filter-curvix amount=0.8 style=boxer top-x=0.4 base-y=0.9 high-quality=false ! \
  filesink location="$work/gst-out.rgba" 2>"$work/gst.err" || fail "the GStreamer pipeline failed: $(cat "$work/gst.err")"
[[ ! -s $work/gst.err ]] || fail "the GStreamer pipeline complained: $(cat "$work/gst.err")"
# Amount = -250 + 500 x 0.8; points at value x width and value x height.
render_layer "$work/gst.png" "$work/gst-expected.rgba" 320 240 --style boxer --amount 150 \
  --top 128,60 --base 160,216 --quality draft
cmp -s "$work/gst-out.rgba" "$work/gst-expected.rgba" || fail "GStreamer's frame differs from curvix-render's"
say "GStreamer lists frei0r-filter-curvix, and its frame is curvix-render's: $(elapsed "$t")"

t=$(date +%s)
for path in /usr/share/kdenlive/effects/frei0r_curvix.xml /usr/share/shotcut/qml/filters/curvix/meta.qml \
  /usr/share/shotcut/qml/filters/curvix/ui.qml /usr/share/shotcut/qml/filters/curvix/vui.qml; do
  [[ -s $path ]] || fail "the package installs no $path"
done
# A project, with the clip beside it, through melt; then its frames at each
# keyframe and its last, where the values are the project's own (between
# keyframes MLT interpolates them, which the build's tests follow frame by
# frame), against curvix-render.
saved_project() {
  local editor=$1 file=$2 dir=$work/$1
  mkdir -p "$dir"
  cp tests/editors/data/clip.mov "$dir/"
  sed "s|\(<mlt [^>]* \)root=\"[^\"]*\"|\1root=\"$dir\"|" "tests/editors/data/$file" >"$dir/$file"
  local profile w h fps
  profile=$(grep -o '<profile [^>]*>' "$dir/$file")
  w=$(grep -o ' width="[0-9]*"' <<<"$profile" | grep -o '[0-9]*')
  h=$(grep -o ' height="[0-9]*"' <<<"$profile" | grep -o '[0-9]*')
  fps=$(awk -v p="$profile" 'BEGIN { match(p, /frame_rate_num="[0-9]+"/); n = substr(p, RSTART + 16, RLENGTH - 17)
                                     match(p, /frame_rate_den="[0-9]+"/); d = substr(p, RSTART + 16, RLENGTH - 17)
                                     printf "%.17g", n / d }')
  # The filter's properties, NAME=VALUE a line, and the clip's frames on the
  # timeline (its entry in the first playlist that is neither Kdenlive's bin
  # nor Shotcut's black background).
  awk '/<filter/ { inside = 1; block = "" } inside { block = block $0 "\n" }
       /<\/filter>/ { if (block ~ />frei0r\.curvix</) printf "%s", block; inside = 0 }' "$dir/$file" |
    sed -n 's|.*<property name="\([^"]*\)">\([^<]*\)</property>.*|\1=\2|p' >"$dir/properties"
  local frames
  frames=$(awk -v fps="$fps" -f tools/mlt-time.awk -f <(printf '%s\n' '
      /<playlist / { bin = ($0 ~ /id="(main_bin|background)"/) } /<entry / && !bin && !found {
        match($0, / in="[^"]*"/); i = substr($0, RSTART + 5, RLENGTH - 6)
        match($0, / out="[^"]*"/); o = substr($0, RSTART + 6, RLENGTH - 7)
        print frame_of(o) - frame_of(i) + 1; found = 1 }') "$dir/$file")
  [[ $frames -gt 0 ]] || fail "$file puts no clip on its timeline"
  (cd "$dir" && ffmpeg -v error -i clip.mov -start_number 0 in_%d.png &&
    melt -quiet "$file" out=$((frames - 1)) -consumer avformat:out.rgba f=rawvideo pix_fmt=rgba >/dev/null 2>&1) ||
    fail "melt could not render $file"
  local frame_bytes=$((w * h * 4))
  [[ $(stat -c %s "$dir/out.rgba") -eq $((frames * frame_bytes)) ]] || fail "melt rendered $file short"
  local f values style checked=()
  style=$(sed -n 's/^Style=//p' "$dir/properties")
  for f in $(awk -v fps="$fps" -v last=$((frames - 1)) -f tools/mlt-time.awk -f <(printf '%s\n' '
      { sub(/^[^=]*=/, ""); n = split($0, keys, ";"); for (k = 1; k <= n; k++) if (keys[k] ~ /=/) {
          split(keys[k], kv, "="); sub(/[|~]$/, "", kv[1]); f = frame_of(kv[1]); if (f <= last) seen[f] = 1 } }
      END { seen[0] = 1; seen[last] = 1; for (f in seen) print f }') "$dir/properties" | sort -n); do
    # The values at a keyframe or past the last, in curvix-render's words.
    values=$(awk -v fps="$fps" -v at="$f" -v w="$w" -v h="$h" -f tools/mlt-time.awk -f <(printf '%s\n' '
        { name = $0; sub(/=.*/, "", name); track = $0; sub(/^[^=]*=/, "", track); v[name] = value_at(track, at) }
        END { printf "--amount %.17g --top %.17g,%.17g --base %.17g,%.17g --quality %s%s",
                -250 + 500 * v["Amount"], v["Top X"] * w, v["Top Y"] * h, v["Base X"] * w, v["Base Y"] * h,
                (v["High Quality"] >= 0.5 ? "high" : "draft"),
                (v["Adjust To Distance"] >= 0.5 ? " --adjust-to-distance" : "") }') \
      "$dir/properties")
    # shellcheck disable=SC2086 # the values are words of their own
    render_layer "$dir/in_$f.png" "$dir/expected.rgba" "$w" "$h" --style "$style" $values
    cmp -s -n "$frame_bytes" -i "$((f * frame_bytes)):0" "$dir/out.rgba" "$dir/expected.rgba" ||
      fail "$editor's project: melt's frame $f differs from curvix-render's ($values)"
    checked+=("$f")
  done
  say "$editor's saved project through melt: frames ${checked[*]} of $frames are curvix-render's"
}
saved_project Kdenlive kdenlive.kdenlive
saved_project Shotcut shotcut.mlt
say "the saved projects: $(elapsed "$t")"

# Each page shows what it must, and every document it sends the reader to is
# installed under the name it gives (the guide is compressed).
manual_page() {
  local program=$1; shift
  local page manual named path
  page=$(man -w "$program") || fail "man finds no page $program"
  [[ $page == /usr/share/man/man1/$program.1.gz ]] || fail "man found $page"
  manual=$(MANWIDTH=120 man "$program" 2>&1) || fail "man $program failed: $manual"
  for wanted in "$@"; do
    [[ $manual == *"$wanted"* ]] || fail "man $program does not show '$wanted'"
  done
  named=$(grep -o '/usr/share/doc/curvix/[A-Za-z0-9._-]*[A-Za-z0-9_]' <<<"$manual" | sort -u || true)
  [[ -n $named ]] || fail "man $program names no document"
  for path in $named; do
    [[ -f $path ]] || fail "man $program names $path, which is not installed"
  done
  say "man $program shows the page ($(wc -l <<<"$manual") lines), naming $(wc -w <<<"$named") installed documents"
}
manual_page curvix-render "curvix-render - bend images" "--module PATH" "/usr/lib/curvix/Curvix.so" \
  "/usr/share/doc/curvix/guide.md.gz"
manual_page curvix-farm "curvix-farm - render a Curvix sequence" "/usr/share/doc/curvix/guide.md.gz"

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
  /usr/share/man/man1/curvix-render.1.gz /usr/share/kdenlive/effects/frei0r_curvix.xml \
  /usr/share/shotcut/qml/filters/curvix /usr/share/lintian/overrides/curvix; do
  [[ -e $path ]] && left+=("$path")
done
[[ ${#left[@]} -eq 0 ]] || fail "left behind after the purge: ${left[*]}"
say "purged; nothing of its $(wc -l <"$work/files") paths is left: $(elapsed "$t")"
