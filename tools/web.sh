#!/usr/bin/env bash
# Builds the playground (the effect and the reference host in WebAssembly,
# and the page that drives them) and serves it on the loopback address until
# Ctrl-C.
#   tools/web.sh [PORT]      default port 8080; open http://127.0.0.1:PORT/
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
[[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || { echo "web.sh: '$port' is not a port number" >&2; exit 2; }
tools/install-deps.sh --web
# Serving needs no browser tests, nor the browser and driver they bring.
cmake --preset web -DCURVIX_BUILD_TESTS=OFF >/dev/null
cmake --build --preset web --target curvix_playground
echo "The playground: http://127.0.0.1:$port/  (Ctrl-C stops it)" >&2
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/web/site
