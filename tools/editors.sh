#!/usr/bin/env bash
# Kdenlive and Shotcut, from Debian's packages, used as a person uses them,
# on a virtual display: each opens the test clip, puts it on the timeline,
# adds Curvix to it, changes Style, drags a value or a handle, keyframes
# Amount, places a point beyond the frame, saves the project and has its
# screen taken. The editors find the build tree's frei0r filter
# (FREI0R_PATH) and its panels: Kdenlive's description in the user's folder
# of a home of its own, Shotcut's panel in a copy of Shotcut's QML folders
# (Shotcut reads panels from beside its program only, so the program is
# copied beside them; nothing outside the work folder changes).
#   tools/editors.sh [--update] [OUT]
# OUT (default build/editors) receives kdenlive.png, shotcut.png,
# kdenlive.kdenlive, shotcut.mlt, the clip they use, and a screenshot of every
# step (steps/) to show where a click went wrong. --update also copies the
# projects into tests/editors/data/ (which CI renders through melt) and the
# screenshots into docs/editors/. Takes about 90 seconds.
#
# Under Xvfb's software OpenGL, Shotcut 22.12 draws no filter's controls on
# the video (its own Crop: Rectangle's neither), so its screenshot shows the
# dragged handle's place in the panel's values; the handles still take the
# drag.
#
# Every click is at coordinates measured on Debian 12's Kdenlive 22.12.3 and
# Shotcut 22.12.21 in their first-run layouts on a 1600 x 1000 screen;
# another version or layout will need them measured again. The steps are
# few, each waits for what it needs, and the script stops at the first that
# does not leave what it should.
# Needs root the first time, to install the editors (tools/install-deps.sh
# --editors: about 700 packages, 1.3 GB; CI does not install them).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

say() { echo "editors: $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}

if [[ ${1:-} != --inside ]]; then
  update=0
  [[ ${1:-} == --update ]] && { update=1; shift; }
  out=$(realpath -m "${1:-build/editors}")
  start=$SECONDS
  tools/install-deps.sh --editors
  tools/install-deps.sh --native
  cmake --preset native >/dev/null
  cmake --build --preset native --target curvix_frei0r curvix_editor_files >&2
  rm -rf "$out"
  mkdir -p "$out/steps"
  cp tests/editors/data/clip.mov "$out/"
  # One display for both editors, large enough for their whole panels.
  xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24 -nolisten tcp" \
    "$0" --inside "$out"
  if [[ $update -eq 1 ]]; then
    mkdir -p docs/editors
    cp "$out/kdenlive.kdenlive" "$out/shotcut.mlt" tests/editors/data/
    cp "$out/kdenlive.png" "$out/shotcut.png" docs/editors/
    say "copied the projects to tests/editors/data/ and the screenshots to docs/editors/"
  fi
  say "done in $((SECONDS - start)) s: $out"
  exit 0
fi

# --- On the virtual display, from here on.
out=$2
build=$repo/build/native
work=$(mktemp -d "${TMPDIR:-/tmp}/curvix-editors.XXXXXX")
editor_pid=
session_pid=
cleanup() {
  [[ -n $editor_pid ]] && quit_editor
  rm -rf "$work"
}
trap cleanup EXIT
export FREI0R_PATH=$build/frei0r
step=0

shot() {
  ffmpeg -v error -y -f x11grab -video_size 1600x1000 -i "$DISPLAY" -frames:v 1 \
    -compression_level 9 "$1"
}
# The part of the screen given as WIDTH:HEIGHT:X:Y, for the guide: in 256
# colours, a sixth of the size, which the editors' flat panels lose nothing
# by. (The palette is made from one still: from the screen itself, it would
# wait for a last frame that never comes.)
keep_shot() {
  shot "$work/screen.png"
  ffmpeg -v error -y -i "$work/screen.png" \
    -vf "crop=$2,split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=none" \
    -compression_level 9 "$1"
}
# Each step is named, timed and shot, so a failure shows what the screen held.
done_step() {
  step=$((step + 1))
  shot "$out/steps/$(printf %02d "$step")-$1.png"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.7}"; }
double_click() { xdotool mousemove "$1" "$2" click --repeat 2 --delay 120 1; sleep 1; }
typed() { xdotool type --delay 40 -- "$1"; }
# Replaces what the field under the pointer holds, and confirms it.
enter_value() {
  click "$1" "$2" 0.4
  xdotool key ctrl+a
  typed "$3"
  xdotool key Return
  sleep 1
}
# Presses at X Y and moves by DX DY in twelve steps, as a hand drags.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  local i
  for i in $(seq 1 12); do
    xdotool mousemove_relative -- "$(($3 / 12))" "$(($4 / 12))"
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
  sleep 1
}
# The editor's main window, once it is up, made as large as the screen.
main_window() {
  local title=$1 id=
  for _ in $(seq 1 60); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) && [[ -n $id ]] && break
    sleep 1
  done
  [[ -n $id ]] || fail "no window named like '$title' came up"
  sleep 4
  xdotool windowsize "$id" 1600 1000
  xdotool windowmove "$id" 0 0
  sleep 2
}
# Saves through the editor's own dialog: Ctrl+S, then the path typed into the
# dialog, which is given the keyboard (there is no window manager to do so).
save_as() {
  local title=$1 path=$2 dialog=
  xdotool key ctrl+s
  for _ in $(seq 1 20); do
    dialog=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1) && [[ -n $dialog ]] && break
    sleep 0.5
  done
  [[ -n $dialog ]] || fail "no dialog named like '$title' came up"
  sleep 1
  xdotool windowfocus --sync "$dialog"
  typed "$path"
  xdotool key Return
  for _ in $(seq 1 20); do [[ -s $path ]] && break; sleep 0.5; done
  [[ -s $path ]] || fail "nothing was saved as $path"
  sleep 2
}
# Runs the editor with HOME and a session bus of its own (Kdenlive exits
# without one); the session, and its bus with it, ends when the editor does.
#   start_editor NAME PROGRAM ARGUMENTS...
start_editor() {
  local name=$1 pidfile=$work/$1.pid
  shift
  mkdir -p -m 700 "$work/$name-run"
  HOME=$work/$name-home XDG_RUNTIME_DIR=$work/$name-run \
    dbus-run-session -- sh -c 'echo $$ >"$0" && exec "$@"' "$pidfile" "$@" \
    >"$out/steps/$name.log" 2>&1 &
  session_pid=$!
  for _ in $(seq 1 50); do [[ -s $pidfile ]] && break; sleep 0.1; done
  editor_pid=$(cat "$pidfile" 2>/dev/null) || fail "$name did not start"
}
quit_editor() {
  kill "$editor_pid" 2>/dev/null || true
  for _ in $(seq 1 10); do
    kill -0 "$editor_pid" 2>/dev/null || break
    sleep 0.5
  done
  kill -9 "$editor_pid" 2>/dev/null || true
  wait "$session_pid" 2>/dev/null || true
  editor_pid=
  session_pid=
}

# The saved project holds Curvix and what the steps set (patterns of grep -E).
expect_saved() {
  local project=$1 wanted
  shift
  grep -q '>frei0r.curvix<' "$project" || fail "$project holds no Curvix"
  for wanted in "$@"; do
    grep -Eq -- "$wanted" "$project" || fail "$project does not hold $wanted: a step missed"
  done
}

kdenlive_run() {
  local t=$SECONDS home=$work/kdenlive-home
  mkdir -p "$home/.local/share/kdenlive/effects"
  # Where Kdenlive 22.12 reads a user's effect descriptions.
  cp "$build/editors/kdenlive/frei0r_curvix.xml" "$home/.local/share/kdenlive/effects/"
  start_editor kdenlive kdenlive -i "$out/clip.mov"
  # (Its titles hold a dash that xdotool does not match: the new document's.)
  main_window 'Untitled'
  done_step kdenlive-open
  # The clip's size and rate are no known profile: the project takes its own.
  local warning=
  for _ in $(seq 1 30); do
    warning=$(xdotool search --onlyvisible --name '^Warning' 2>/dev/null | head -1) && [[ -n $warning ]] && break
    sleep 1
  done
  [[ -n $warning ]] || fail "Kdenlive did not offer the clip's own profile"
  xdotool windowfocus --sync "$warning" key --window "$warning" Return
  sleep 2
  done_step kdenlive-profile
  # The clip, selected in the bin, inserted into the timeline.
  click 150 109
  xdotool key v
  sleep 2
  done_step kdenlive-inserted
  # Selected on the timeline; the effects list searched and its entry added.
  click 180 703
  click 236 465
  click 230 77 0.4
  typed curvix
  sleep 1
  double_click 78 116
  # The effect stack is built again once the monitors have the new frame.
  sleep 4
  done_step kdenlive-added
  # Style: Boxer, the last entry of the list that opens below it.
  click 1498 554 1.5
  click 1440 631 1
  # Top X's slider, pressed and dragged to the right.
  drag 1300 725 60 0
  done_step kdenlive-style-and-drag
  # A keyframe at frame 24 with Amount 80 (shown as 330) and Top Y beyond the
  # frame's top edge.
  enter_value 1478 665 00:00:00:24
  click 1261 665 1
  enter_value 1555 695 330
  enter_value 1555 755 -10
  done_step kdenlive-keyframe
  save_as '^Save As' "$out/kdenlive.kdenlive"
  # The project monitor at the keyframe, and the effect's panel.
  keep_shot "$out/kdenlive.png" 550:810:1050:30
  quit_editor
  expect_saved "$out/kdenlive.kdenlive" '>boxer<' '"Amount">[^<]*;' '"Top Y">[^<]*=-0.1<'

  say "Kdenlive: $((SECONDS - t)) s"
}

shotcut_run() {
  local t=$SECONDS home=$work/shotcut-home prefix=$work/shotcut
  # Shotcut finds its QML beside its program: a copy of the program, with
  # Debian's folders linked and Curvix's panel among the filters.
  mkdir -p "$prefix/bin" "$prefix/share/shotcut/qml/filters" "$home"
  cp /usr/bin/shotcut "$prefix/bin/"
  local entry
  for entry in /usr/share/shotcut/*; do
    [[ $(basename "$entry") == qml ]] || ln -s "$entry" "$prefix/share/shotcut/"
  done
  for entry in /usr/share/shotcut/qml/*; do
    [[ $(basename "$entry") == filters ]] || ln -s "$entry" "$prefix/share/shotcut/qml/"
  done
  for entry in /usr/share/shotcut/qml/filters/*; do
    [[ $(basename "$entry") == curvix ]] || ln -s "$entry" "$prefix/share/shotcut/qml/filters/"
  done
  cp -r "$build/editors/shotcut/curvix" "$prefix/share/shotcut/qml/filters/"
  start_editor shotcut "$prefix/bin/shotcut" "$out/clip.mov"
  main_window ' - Shotcut$'
  done_step shotcut-open
  # The clip appended to the timeline, selected, and Curvix added to it.
  click 940 350 0.3
  xdotool key a
  sleep 1.5
  click 170 852 0.5
  click 103 709 1
  click 21 288 1.5
  typed curvix
  sleep 1
  click 78 206 2
  done_step shotcut-added
  # The playhead at the start; the Top handle dragged to the right on the
  # video.
  click 1100 640 0.3
  xdotool key Home
  sleep 1.5
  drag 943 262 60 0
  # Style: Boxer.
  click 290 350 1
  click 90 439 1
  done_step shotcut-style-and-drag
  # Amount keyframed: 0 at the start, 80 at frame 24; Base below the frame.
  click 557 377 1.5
  enter_value 686 674 00:00:00:24
  enter_value 459 377 80
  enter_value 400 435 110
  done_step shotcut-keyframe
  save_as '^Save XML' "$out/shotcut.mlt"
  # The filter's panel, and the player at the keyframe.
  keep_shot "$out/shotcut.png" 1280:480:0:85
  quit_editor
  expect_saved "$out/shotcut.mlt" '>boxer<' '"Amount">[^<]*;' '"Base Y">1.1<'

  say "Shotcut: $((SECONDS - t)) s"
}

kdenlive_run
shotcut_run
