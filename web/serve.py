#!/usr/bin/env python3
"""Serves the playground's folder on the loopback address, cross-origin isolated.

The threaded module shares its memory with its workers, which a browser allows
only on a page that is cross-origin isolated: served with
Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy:
require-corp. Python's own server sends neither, so the playground has this
one, on the standard library alone.

    web/serve.py SITE [--port N] [--bind ADDRESS] [--no-isolation]

--port 0 takes a free port. Once it listens it prints one line on standard
output, the address to open ("http://127.0.0.1:8080/"), which the browser
tests read. --no-isolation leaves the two headers out, as an ordinary server
would, so that the page's single-threaded path can be seen and tested.
Serves GET and HEAD of the folder's files only; runs until interrupted.
"""

import argparse
import functools
import http.server
import os
import signal
import sys

# The page's files change with every build; a browser must never show an old
# module beside a new page.
NO_CACHE = "no-store"


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = True

    # The playground has no folders to list.
    def list_directory(self, path):
        self.send_error(404, "No such file")
        return None

    def end_headers(self):
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", NO_CACHE)
        super().end_headers()

    def log_message(self, format, *args):
        # Quiet: a page load is a dozen requests. Failures still show.
        pass

    def log_error(self, format, *args):
        sys.stderr.write("serve.py: %s\n" % (format % args))


Handler.extensions_map = dict(
    Handler.extensions_map,
    **{".js": "text/javascript", ".html": "text/html; charset=utf-8", ".css": "text/css"},
)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="serve.py", description="Serves the playground, cross-origin isolated, on the loopback address."
    )
    parser.add_argument("site", help="the folder to serve (the build's web/site)")
    parser.add_argument("--port", type=int, default=8080, help="the port; 0 takes a free one (default 8080)")
    parser.add_argument("--bind", default="127.0.0.1", help="the address to listen on (default 127.0.0.1)")
    parser.add_argument(
        "--no-isolation", action="store_true", help="leave out the isolation headers, as an ordinary server would"
    )
    args = parser.parse_args(argv)
    if not 0 <= args.port < 65536:
        parser.error("--port %d is not a port number" % args.port)
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        parser.error("%s holds no index.html: build the playground first (tools/web.sh does)" % args.site)
    return args


def main(argv):
    args = parse_arguments(argv)
    handler = type("SiteHandler", (Handler,), {"isolated": not args.no_isolation})
    try:
        server = http.server.ThreadingHTTPServer(
            (args.bind, args.port), functools.partial(handler, directory=os.path.abspath(args.site))
        )
    except OSError as e:
        sys.stderr.write("serve.py: cannot listen on %s port %d: %s\n" % (args.bind, args.port, e.strerror))
        return 1
    # A plain exit on SIGTERM as on Ctrl-C, with the socket closed; Ctrl-C
    # even where the shell that started it ignores it for its background work.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    host, port = server.server_address[:2]
    print("http://%s:%d/" % (host if ":" not in host else "[%s]" % host, port), flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
