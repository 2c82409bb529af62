#!/usr/bin/env bash
# Curvix inside ffmpeg beside ffmpeg's own geometric filters and a frei0r
# distortion, on a 1080p clip of 48 frames, all in one run, each command
# REPEATS times in turn (medians reported), since the machine is shared.
#
# Two views:
#   same bytes   every filter on 4-channel frames: Curvix and frei0r's
#                distort0r after format=rgba, ffmpeg's lenscorrection and
#                perspective after format=gbrap (their 4-channel format);
#                each filter's cost is its time above the null filter after
#                the same conversion, so the conversion is not counted.
#   end to end   each filter on the clip as a user types it: ffmpeg's own
#                filters on the planar YUV directly, the frei0r ones through
#                the RGBA conversion ffmpeg adds for them; above the plain
#                null filter.
# For every filter: milliseconds a frame, and the cores it keeps busy (its
# processor time above the null filter's over its wall time above it).
#   bench/geometric_peers_in_ffmpeg.sh [BUILD_DIR]     (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
module_dir=$build/frei0r
repeats=${REPEATS:-5}
frames=48
peers_dir=${FREI0R_PEERS:-/usr/lib/frei0r-1}
[[ -f $module_dir/curvix.so ]] || { echo "no $module_dir/curvix.so: build the native preset first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
[[ -f $peers_dir/distort0r.so ]] || {
  echo "no $peers_dir/distort0r.so: install Debian's frei0r-plugins (tools/install-deps.sh does)" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/clip.mp4
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24 \
  -frames:v $frames -pix_fmt yuv420p "$clip"
# Both modules on one search path: Curvix's build folder and the peers'.
mkdir "$work/frei0r"
ln -s "$(realpath "$module_dir/curvix.so")" "$work/frei0r/curvix.so"
ln -s "$peers_dir/distort0r.so" "$work/frei0r/distort0r.so"

# Curvix: Bend, Amount 0.7 of the slider, Base (0.5, 0.75), Top (0.5, 0.25)
# of the frame, high quality (y) or draft (n). lenscorrection: a barrel of
# about the same reach at the corners. perspective: the top edge pulled in
# by a tenth of the width on each side. distort0r: its defaults.
curvix="frei0r=curvix:0.7|bend|n|0.5|0.25|0.5|0.75"
lens="lenscorrection=k1=-0.25:k2=-0.05"
persp="perspective=x0=0.1*W:y0=0:x1=0.9*W:y1=0:x2=0:y2=H:x3=W:y3=H"
declare -A filters=(
  # same bytes
  [rgba_null]="format=rgba,null"
  [gbrap_null]="format=gbrap,null"
  [curvix_high]="format=rgba,$curvix|y"
  [curvix_draft]="format=rgba,$curvix|n"
  [distort0r]="format=rgba,frei0r=distort0r"
  [lens_bilinear]="format=gbrap,$lens:i=bilinear"
  [lens_nearest]="format=gbrap,$lens:i=nearest"
  [perspective]="format=gbrap,$persp"
  # end to end
  [null]="null"
  [clip_curvix_high]="$curvix|y"
  [clip_curvix_draft]="$curvix|n"
  [clip_distort0r]="frei0r=distort0r"
  [clip_lens_bilinear]="$lens:i=bilinear"
  [clip_lens_nearest]="$lens:i=nearest"
  [clip_perspective]="$persp"
)
order=(rgba_null gbrap_null curvix_high curvix_draft distort0r lens_bilinear lens_nearest
  perspective null clip_curvix_high clip_curvix_draft clip_distort0r clip_lens_bilinear
  clip_lens_nearest clip_perspective)
declare -A baseline=(
  [curvix_high]=rgba_null [curvix_draft]=rgba_null [distort0r]=rgba_null
  [lens_bilinear]=gbrap_null [lens_nearest]=gbrap_null [perspective]=gbrap_null
  [clip_curvix_high]=null [clip_curvix_draft]=null [clip_distort0r]=null
  [clip_lens_bilinear]=null [clip_lens_nearest]=null [clip_perspective]=null
)
# The threads each filter may use: ffmpeg's slice threads (one per core by
# default), the Curvix module's host pool (one per core), distort0r one.
cores=$(nproc)
declare -A nominal=(
  [curvix_high]=$cores [curvix_draft]=$cores [distort0r]=1 [lens_bilinear]=$cores
  [lens_nearest]=$cores [perspective]=$cores
)

declare -A wall cpu
TIMEFORMAT='%R %U %S'
for ((i = 0; i < repeats; i++)); do
  for name in "${order[@]}"; do
    if ! measured=$({ time FREI0R_PATH=$work/frei0r ffmpeg -nostdin -hide_banner -loglevel error \
      -i "$clip" -vf "${filters[$name]}" -f null - 2>"$work/err"; } 2>&1); then
      echo "ffmpeg failed on ${filters[$name]}:" >&2
      cat "$work/err" >&2
      exit 1
    fi
    read -r real user sys <<<"$(tail -n 1 <<<"$measured")"
    wall[$name]+="$real "
    cpu[$name]+="$(echo "$user + $sys" | bc) "
  done
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A ms busy
for name in "${order[@]}"; do
  base=${baseline[$name]:-}
  [[ -n $base ]] || continue
  w=$(median "${wall[$name]}")
  wb=$(median "${wall[$base]}")
  c=$(median "${cpu[$name]}")
  cb=$(median "${cpu[$base]}")
  ms[$name]=$(echo "($w - $wb) * 1000 / $frames" | bc -l)
  busy[$name]=$(echo "if ($w - $wb > 0) ($c - $cb) / ($w - $wb) else 0" | bc -l)
done

echo "1920 x 1080, $frames frames, $repeats runs each, medians:"
for name in "${order[@]}"; do
  printf '  %-20s %-58s %7.3f s\n' "$name" "${filters[$name]}" "$(median "${wall[$name]}")"
done
view() {
  local title=$1 prefix=$2
  echo
  echo "$title: ms a frame above the null filter, and the cores it keeps busy"
  printf '  %-16s %9s %7s %7s\n' filter "ms/frame" cores threads
  for f in curvix_high curvix_draft lens_bilinear lens_nearest perspective distort0r; do
    printf '  %-16s %9.2f %7.1f %7s\n' "$f" "${ms[$prefix$f]}" "${busy[$prefix$f]}" "${nominal[$f]}"
  done
  ratio() { echo "${ms[$prefix$1]} / ${ms[$prefix$2]}" | bc -l; }
  printf '  Curvix high quality / lenscorrection bilinear  %5.2f\n' "$(ratio curvix_high lens_bilinear)"
  printf '  Curvix draft / lenscorrection nearest          %5.2f\n' "$(ratio curvix_draft lens_nearest)"
  printf '  Curvix high quality / perspective              %5.2f\n' "$(ratio curvix_high perspective)"
  printf '  Curvix high quality / distort0r                %5.2f\n' "$(ratio curvix_high distort0r)"
}
view "Same bytes (rgba or gbrap)" ""
view "End to end, on the clip" "clip_"
