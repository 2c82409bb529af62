#!/usr/bin/env bash
# Times the frei0r module inside ffmpeg: a 1080p clip of 48 frames through
# -vf frei0r=curvix (high quality, then draft), against the same command with
# the null filter, and with the null filter after the conversion to RGBA that
# frei0r needs, so that the module's own share shows. All in one run, each
# command REPEATS times in turn (medians reported), since the machine is shared.
#   bench/frei0r_in_ffmpeg.sh [BUILD_DIR]     (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
module_dir=$build/frei0r
repeats=${REPEATS:-5}
[[ -f $module_dir/curvix.so ]] || { echo "no $module_dir/curvix.so: build the native preset first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/clip.mp4
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24 \
  -frames:v 48 -pix_fmt yuv420p "$clip"

params="0.7|bend|n|0.5|0.25|0.5|0.75"
declare -A filters=(
  [null]="null"
  [rgba_null]="format=rgba,null"
  [curvix]="frei0r=curvix:$params|y"
  [draft]="frei0r=curvix:$params|n"
)
order=(null rgba_null curvix draft)
declare -A times
for ((i = 0; i < repeats; i++)); do
  for name in "${order[@]}"; do
    start=$(date +%s.%N)
    FREI0R_PATH=$module_dir ffmpeg -nostdin -hide_banner -loglevel error -i "$clip" \
      -vf "${filters[$name]}" -f null -
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc) "
  done
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
null=$(median "${times[null]}")
echo "1920 x 1080, 48 frames, $repeats runs each, medians (s):"
for name in "${order[@]}"; do
  m=$(median "${times[$name]}")
  printf '  %-10s %-44s %7.3f s  x null %5.2f\n' "$name" "${filters[$name]}" "$m" "$(echo "$m / $null" | bc -l)"
done
