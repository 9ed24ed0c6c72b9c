#!/usr/bin/env python3
"""A small HTTP server for tests that need a misbehaving peer.

Serves files from --root. Rules are read from <root>/.faults.json on every request, keyed by the request
path (query included):
  {"/big.bin": {"mode": "cut", "after": 1000, "times": 3}}
Modes:
  cut           ranged GETs: send the headers, then only `after` body bytes, then close
  status        answer `code` with a short body
  no_length     no Content-Length and no Content-Range; the body ends when the connection closes
  zero_length   Content-Length: 0 and no body
  ignore_range  the whole file with 200 whatever Range asks for
  stall         ranged GETs: `before_headers` true sends nothing, else sends the headers; then waits `seconds`
  html          status 200 with an HTML error page
  refuse_head   HEAD is answered `code` (default 405); GET is served as usual
  no_validator  no ETag and no Last-Modified
  ignore_if_range  Range is honoured whatever If-Range names
  late          any request: waits `seconds`, logs "LATE PATH" and then answers as usual
Files are served as nginx serves them: HEAD, Range, and an ETag and a Last-Modified date (from the file's
size and modification time) that If-Range must match for the range to be honoured.
"times" limits how many matching requests a rule applies to (default: all); "skip" lets that many matching
requests pass untouched first. A key "PATH?*" matches PATH with any query. A query "?begin=B&end=E" asks
for the same bytes as "Range: bytes=B-E". Every request is appended to <root>/.requests.log as
"METHOD PATH RANGE".
"""
import argparse
import json
import os
import re
import threading
import time
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HTML_PAGE = b"<html><head><title>Error</title></head><body>Service unavailable</body></html>"


class State:
    lock = threading.Lock()
    applied = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def rule(self, ranged):
        try:
            with open(os.path.join(self.root, ".faults.json")) as f:
                rules = json.load(f)
        except (OSError, ValueError):
            return None
        name = self.path if self.path in rules else self.path.split("?", 1)[0] + "?*"
        rule = rules.get(name)
        if not rule:
            return None
        # A stall before the headers is a server that does not answer, whatever it was asked.
        if rule["mode"] in ("cut", "stall") and not ranged and not rule.get("before_headers"):
            return None
        if rule["mode"] == "refuse_head" and self.command != "HEAD":
            return None
        with State.lock:
            key = (name, json.dumps(rule, sort_keys=True))
            count = State.applied.get(key, 0)
            State.applied[key] = count + 1
            count -= rule.get("skip", 0)
            if count < 0 or ("times" in rule and count >= rule["times"]):
                return None
        return rule

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        head = self.command == "HEAD"
        range_header = self.headers.get("Range", "")
        query = re.search(r"[?&]begin=(\d+)&end=(\d+)", self.path)
        if query and not range_header:
            range_header = "bytes=%s-%s" % query.groups()
        with State.lock:
            with open(os.path.join(self.root, ".requests.log"), "a") as log:
                log.write("%s %s %s\n" % (self.command, self.path, range_header))
        rule = self.rule(bool(range_header))
        mode = rule["mode"] if rule else None
        if mode == "refuse_head":
            self.send_response(rule.get("code", 405))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "status":
            body = b"error"
            self.send_response(rule["code"])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return
        if mode == "html":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(HTML_PAGE)))
            self.end_headers()
            if not head:
                self.wfile.write(HTML_PAGE)
            return
        if mode == "late":
            time.sleep(rule.get("seconds", 3))
            with State.lock:
                with open(os.path.join(self.root, ".requests.log"), "a") as log:
                    log.write("LATE %s\n" % self.path)
        if mode == "stall" and rule.get("before_headers"):
            time.sleep(rule.get("seconds", 60))
            self.close_connection = True
            return

        path = os.path.join(self.root, self.path.split("?", 1)[0].lstrip("/"))
        try:
            with open(path, "rb") as f:
                data = f.read()
            mtime = int(os.stat(path).st_mtime)
        except OSError:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        etag = '"%x-%x"' % (mtime, len(data))
        last_modified = formatdate(mtime, usegmt=True)
        if_range = self.headers.get("If-Range")
        status, begin, end = 200, 0, len(data) - 1
        m = re.match(r"bytes=(\d+)-(\d*)", range_header)
        if if_range is not None and mode != "ignore_if_range" and (
                mode == "no_validator" or if_range not in (etag, last_modified)):
            m = None
        if m and mode != "ignore_range" and data:
            begin = int(m.group(1))
            end = min(int(m.group(2)) if m.group(2) else len(data) - 1, len(data) - 1)
            status = 206
        body = data[begin:end + 1]

        self.send_response(status)
        if mode != "no_validator":
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", last_modified)
        if status == 206 and mode != "no_length":
            self.send_header("Content-Range", "bytes %d-%d/%d" % (begin, end, len(data)))
        if mode == "no_length":
            self.send_header("Connection", "close")
            self.end_headers()
            if not head:
                self.wfile.write(body)
            self.close_connection = True
            return
        self.send_header("Content-Length", "0" if mode == "zero_length" else str(len(body)))
        self.end_headers()
        if mode == "zero_length" or head:
            return
        if mode == "stall":
            self.wfile.flush()
            time.sleep(rule.get("seconds", 60))
            self.close_connection = True
            return
        if mode == "cut":
            self.wfile.write(body[:rule["after"]])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    Handler.root = args.root
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
