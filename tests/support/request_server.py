#!/usr/bin/env python3
"""A stand-in for the host's request service, for the tests: an HTTPS server on 127.0.0.1.

Usage: request_server.py CERT KEY FOLDER
Writes the port it listens on to FOLDER/port. Every POST is recorded as FOLDER/last_request
(the path, the User-Agent and the body, one per line before the body) and answered with the
bytes of FOLDER/answer; an answer of "#SILENT" is never sent (the connection stays open).
"""
import http.server
import os
import ssl
import sys
import time

cert, key, folder = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        record = os.path.join(folder, "last_request")
        with open(record + ".tmp", "wb") as f:
            f.write(self.path.encode() + b"\n" + self.headers.get("User-Agent", "").encode() + b"\n" + body)
        os.replace(record + ".tmp", record)
        with open(os.path.join(folder, "answer"), "rb") as f:
            answer = f.read()
        if answer == b"#SILENT":
            time.sleep(3600)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
