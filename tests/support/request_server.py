#!/usr/bin/env python3
"""A stand-in for the host's request service, for the tests: an HTTPS server on 127.0.0.1.

Usage: request_server.py CERT KEY FOLDER
Writes the port it listens on to FOLDER/port. Every POST is recorded as FOLDER/last_request
(the path, the User-Agent and the body, one per line before the body) and answered with the
bytes of FOLDER/answer, or in the way an answer of one of these words asks:
  #SILENT            nothing is sent (the connection stays open)
  #ENDLESS_BODY      headers without a length, then a body that never ends
  #ENDLESS_HEADER    a status line, then header lines that never end
  #ENDLESS_LINE      a status line, then one header line that never ends
  #BODY N            a body of N bytes with its Content-Length
  #UNDECLARED N      a body of N bytes without a length, ended by closing the connection
  #HEADERS N         N header lines of 1,000 bytes each, then an empty body
  #DRIP              a declared body sent one byte every 0.2 s, for at most 60 s
  #STATUS N          status N with an empty body, and "Location: /moved" (a redirect, when 3xx)
"""
import http.server
import os
import ssl
import sys
import time

cert, key, folder = sys.argv[1:4]
BLOCK = b"x" * 65536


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
        word, _, argument = answer.decode("latin-1").partition(" ") if answer.startswith(b"#") else ("", "", "")
        try:
            if word == "#SILENT":
                time.sleep(3600)
            elif word == "#ENDLESS_BODY":
                self.head(None)
                while True:
                    self.wfile.write(BLOCK)
            elif word == "#ENDLESS_HEADER":
                self.wfile.write(b"HTTP/1.1 200 OK\r\n")
                line = b"X-Filler: " + b"y" * 1000 + b"\r\n"
                while True:
                    self.wfile.write(line * 64)
            elif word == "#ENDLESS_LINE":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Filler: ")
                while True:
                    self.wfile.write(BLOCK)
            elif word == "#BODY":
                self.head(int(argument))
                self.send_bytes(int(argument))
            elif word == "#UNDECLARED":
                self.head(None)
                self.send_bytes(int(argument))
            elif word == "#HEADERS":
                self.send_response(200)
                for n in range(int(argument)):
                    self.send_header("X-Filler-%d" % n, "y" * 986)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif word == "#DRIP":
                self.head(1000)
                for _ in range(300):
                    self.wfile.write(b"<")
                    self.wfile.flush()
                    time.sleep(0.2)
            elif word == "#STATUS":
                self.send_response(int(argument))
                self.send_header("Location", "/moved")
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.head(len(answer))
                self.wfile.write(answer)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up, as it should on these answers
        self.close_connection = True

    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        if length is None:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_bytes(self, count):
        while count > 0:
            self.wfile.write(BLOCK[:count])
            count -= len(BLOCK)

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
