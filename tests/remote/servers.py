"""Servers for the remote-source tests, on 127.0.0.1 on a free port.

Each prints its port as the first line of standard output and runs until it
is terminated.

  servers.py https DIR CERT KEY     files of DIR over TLS
  servers.py trickle DIR            files of DIR in 7-byte pieces; /redirect?to=URL answers 302
  servers.py ftp ROOT USER PASS LOG [--no-mlsd] [--start DIR]
                                    an FTP server with one user whose current directory
                                    after login is DIR (default /); stall*.* files never arrive
  servers.py silent                 accepts connections and never says a word
"""
import http.server
import logging
import os
import socket
import ssl
import sys
import time
import urllib.parse


def announce(port):
    print(port, flush=True)


class TrickleHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = self.translate_path(url.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for i in range(0, len(body), 7):
            self.wfile.write(body[i:i + 7])
            self.wfile.flush()
            if i % 700 == 0:
                time.sleep(0.002)


def serve_http(directory, handler, context=None):
    class Handler(handler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=directory, **kwargs)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    announce(server.server_address[1])
    server.serve_forever()


def serve_ftp(home, user, password, log, no_mlsd, start):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(filename=log, level=logging.INFO)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elr")

    class Handler(FTPHandler):
        def on_login(self, username):
            self.fs.cwd = start

        def ftp_RETR(self, file):
            if os.path.basename(file).startswith("stall"):
                # The data connection opens and then nothing arrives.
                self.respond("150 File status okay. About to open data connection.")
                return
            return super().ftp_RETR(file)

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    if no_mlsd:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
    server = FTPServer(("127.0.0.1", 0), Handler)
    announce(server.address[1])
    server.serve_forever()


def serve_silent():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    announce(s.getsockname()[1])
    held = []
    while True:
        conn, _ = s.accept()
        held.append(conn)


def main():
    kind = sys.argv[1]
    if kind == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        serve_http(sys.argv[2], http.server.SimpleHTTPRequestHandler, context)
    elif kind == "trickle":
        serve_http(sys.argv[2], TrickleHandler)
    elif kind == "ftp":
        start = sys.argv[sys.argv.index("--start") + 1] if "--start" in sys.argv else "/"
        serve_ftp(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], "--no-mlsd" in sys.argv, start)
    elif kind == "silent":
        serve_silent()


if __name__ == "__main__":
    main()
