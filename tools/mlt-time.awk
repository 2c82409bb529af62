# MLT's property values for the package test's awk programs (run with
# -v fps=...): a time as MLT turns it into a frame, and a property's value at
# a keyframe or beyond the last one. Between keyframes MLT interpolates, which
# the build's tests follow (tests/editors/); here only frames where a value is
# a keyframe's own are asked for.
function round_half_even(x, r) {
  r = int(x)
  if (x - r > 0.5 || (x - r == 0.5 && r % 2 == 1)) r++
  return r
}
function floor_of(x) { return x == int(x) || x > 0 ? int(x) : int(x) - 1 }
function ceil_of(x) { return x == int(x) || x < 0 ? int(x) : int(x) + 1 }
# A frame number, a clock time (HH:MM:SS.mmm) or a timecode (HH:MM:SS:FF).
function frame_of(t, part, n) {
  if (t ~ /^[0-9]+$/) return t + 0
  n = split(t, part, ":")
  if (n == 3 && part[3] ~ /[.,]/) {
    sub(/,/, ".", part[3])
    return floor_of(fps * part[1] * 3600) + floor_of(fps * part[2] * 60) + round_half_even(fps * part[3])
  }
  if (n == 4) return floor_of(fps * part[1] * 3600) + floor_of(fps * part[2] * 60) + ceil_of(fps * part[3]) + part[4]
  print "mlt-time.awk: a time MLT would not take: " t > "/dev/stderr"
  exit 1
}
# TRACK is a plain value or TIME=VALUE;TIME=VALUE; AT must be a keyframe's
# frame, or before the first or after the last.
function value_at(track, at, keys, n, k, kv, f, first, last, firstv, lastv) {
  if (track !~ /=/) return track
  n = split(track, keys, ";")
  for (k = 1; k <= n; k++) {
    split(keys[k], kv, "=")
    sub(/[|~]$/, "", kv[1])
    f = frame_of(kv[1])
    if (f == at) return kv[2]
    if (k == 1) { first = f; firstv = kv[2] }
    last = f; lastv = kv[2]
  }
  if (at < first) return firstv
  if (at > last) return lastv
  print "mlt-time.awk: frame " at " lies between keyframes" > "/dev/stderr"
  exit 1
}
