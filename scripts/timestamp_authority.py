#!/usr/bin/env python3
"""A time-stamping authority for the signing test, on this machine only.

Answers each RFC 3161 request posted to it with the command given after the first two
arguments (`openssl ts -reply ...`, to which -queryfile and -out are added), on a free port of
127.0.0.1 that it writes to the file PORTFILE once it listens. Queries and replies go through
files in WORKDIR.

    timestamp_authority.py PORTFILE WORKDIR openssl ts -reply -config ts.cnf -signer ... &
"""
import http.server
import os
import subprocess
import sys

port_file, work, command = sys.argv[1], sys.argv[2], sys.argv[3:]


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = os.path.join(work, "query.tsq")
        reply = os.path.join(work, "reply.tsr")
        with open(query, "wb") as file:
            file.write(self.rfile.read(int(self.headers["Content-Length"])))
        answered = subprocess.run(command + ["-queryfile", query, "-out", reply], capture_output=True)
        body = b""
        if answered.returncode == 0:
            with open(reply, "rb") as file:
                body = file.read()
        else:
            sys.stderr.write(answered.stderr.decode(errors="replace"))
        self.send_response(200 if body else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
with open(port_file + ".tmp", "w") as file:
    file.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)  # whole or not at all, for the test that waits on it
server.serve_forever()
