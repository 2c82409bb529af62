#!/usr/bin/env bash
# Builds the playground (the effect and the reference host in WebAssembly,
# threaded and single-threaded, and the page that drives them) and serves it
# on the loopback address until Ctrl-C, cross-origin isolated, so that the
# page runs the threaded module.
#   tools/web.sh [PORT]      default port 8080; open http://127.0.0.1:PORT/
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
[[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || { echo "web.sh: '$port' is not a port number" >&2; exit 2; }
tools/install-deps.sh --web
# Serving needs no browser tests, nor the browser and driver they bring. The
# threaded site takes the single-threaded module from its own build.
for preset in web-single web; do
  cmake --preset "$preset" -DCURVIX_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$preset" --target curvix_playground
done
cmake --build --preset web --target curvix_playground_single
echo "The playground: http://127.0.0.1:$port/  (Ctrl-C stops it)" >&2
exec python3 web/serve.py build/web/web/site --port "$port"
