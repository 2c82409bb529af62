#!/usr/bin/env bash
# Builds the effect, curvix-render and its manual page, and the frei0r
# module (which the playground's ffmpeg and melt lines name, in
# build/native/frei0r), then renders the demo gallery: the built-in test
# card through every style at both qualities, into ./demo.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --native
cmake --preset native -DCURVIX_BUILD_BENCH=OFF >/dev/null
# The manual page too, so that the path below is one that exists.
cmake --build --preset native --target curvix-render curvix_module curvix_frei0r curvix-render_manual
out="${1:-demo}"
build/native/cli/curvix-render --demo "$out"
echo "curvix-render: build/native/cli/curvix-render (--help; its manual: man -l build/native/cli/curvix-render.1.gz)"
