#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine. As root it
# installs the missing packages with apt-get; otherwise it names them and stops.
#   tools/install-deps.sh            everything (native, Windows, sanitizers, benchmark, playground, farm)
#   tools/install-deps.sh --native   only what the native build and the demo need
#   tools/install-deps.sh --web      only what building and serving the playground need
#   tools/install-deps.sh --package-test   what the package test uses beside the package itself
#   tools/install-deps.sh --editors  Kdenlive and Shotcut under a virtual display, for
#                                    tools/editors.sh (about 700 packages; nothing else uses them)
set -euo pipefail

# frei0r-plugins-dev: the frei0r module's header. help2man: curvix-render's
# manual page, which tools/demo.sh makes. ffmpeg and melt: the tests that run
# the module inside them and the clip's round trip (melt's frei0r and avformat
# modules come with libmlt7, which it depends on; neither recommends anything
# the tests use).
native=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libopenimageio-dev libcli11-dev
        nlohmann-json3-dev frei0r-plugins-dev help2man)
# emscripten's linker runs its JavaScript passes on node with Debian's acorn.
web=(cmake ninja-build emscripten node-acorn nodejs python3)
# help2man makes the manual page from --help, and man-db reads it in its test;
# CPack's dependency step for the Debian package runs dpkg-shlibdeps
# (dpkg-dev), which needs file.
packaging=(help2man man-db file dpkg-dev)
# The farm stage's Slurm: its controller, a node's daemon, the commands
# curvix-farm runs, and munge, which signs what they say to each other.
farm=(slurmctld slurmd slurm-client munge)
full=("${native[@]}" clang libclang-rt-14-dev clang-format googletest libbenchmark-dev libopencv-core-dev libopencv-imgproc-dev
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 ffmpeg melt
      "${web[@]}" chromium fonts-dejavu-core "${packaging[@]}" "${farm[@]}")
# frei0r-plugins: distort0r, a peer of the module inside ffmpeg in the
# benchmark's geometric_peers_in_ffmpeg.sh.
full+=(frei0r-plugins)
# The programs the package test drives the installed package with: ffmpeg,
# melt and man, Debian's own package checker, and GStreamer's frei0r element
# (in its "bad" plugins) with the tool that runs a pipeline.
package_test=(ffmpeg melt man-db lintian gstreamer1.0-tools gstreamer1.0-plugins-bad)
# The editors, a virtual display with a session bus of its own for each, the
# tool that clicks and types in them, and ffmpeg, which takes the screenshots.
editors=(kdenlive shotcut xvfb xauth dbus-daemon xdotool ffmpeg)

wanted=("${full[@]}")
[[ "${1:-}" == "--native" ]] && wanted=("${native[@]}")
[[ "${1:-}" == "--web" ]] && wanted=("${web[@]}")
[[ "${1:-}" == "--package-test" ]] && wanted=("${package_test[@]}")
[[ "${1:-}" == "--editors" ]] && wanted=("${editors[@]}")

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] && continue
  [[ " ${missing[*]} " == *" $pkg "* ]] && continue
  missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Curvix needs these Debian packages, which are not installed:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
