#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 until Ctrl+C: scripts/web.sh's server for the page.

    scripts/serve.py FOLDER PORT      PORT 0: any free port

Says the page's address once it listens; a port it cannot have (taken, not a number) is one
line on stderr and exit code 1.
"""
import functools
import http.server
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: scripts/serve.py FOLDER PORT")
    folder, port = sys.argv[1], sys.argv[2]
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), handler)
    except (OSError, ValueError, OverflowError) as e:
        why = getattr(e, "strerror", None) or str(e)
        sys.exit(f"web.sh: cannot serve on 127.0.0.1 port {port}: {why} (PORT=N picks another)")
    print(f"The show: http://127.0.0.1:{server.server_port}/ (Ctrl+C stops the server)",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


main()
