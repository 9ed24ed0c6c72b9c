#!/usr/bin/env python3
"""The demo publisher's login service, behind nginx at /launcher/api/ (a Unix socket, never a TCP port).

POST login   {"user", "password"}  -> 200 {"user"} and an HttpOnly session cookie, or 401
POST session                       -> 200 {"user"} for a live session, or 401
POST play                          -> 200 {"token"}: a fresh random play token, or 401
POST logout                        -> 200 {}

The demo accounts are documented in README.md. Sessions and tokens live in memory only.
"""
import argparse
import hmac
import json
import os
import secrets
import socketserver
import sys
import threading
from http.server import BaseHTTPRequestHandler

ACCOUNTS = {"demo": "vessaria", "tester": "ember-reaches"}
MAX_BODY = 4096
COOKIE = "vs_session"

sessions = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("login-service: " + (fmt % args) + "\n")

    def address_string(self):
        return "nginx"

    def reply(self, status, body, cookie=None):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        if cookie is not None:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        self.wfile.write(data)

    def session(self):
        for part in self.headers.get("Cookie", "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == COOKIE:
                with lock:
                    return value, sessions.get(value)
        return None, None

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            return None
        try:
            data = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            return None
        return data if isinstance(data, dict) else None

    def do_POST(self):
        action = self.path.rsplit("/", 1)[-1].split("?", 1)[0]
        body = self.body()
        if body is None:
            return self.reply(400, {"error": "bad request"})
        if action == "login":
            user, password = body.get("user"), body.get("password")
            expected = ACCOUNTS.get(user) if isinstance(user, str) else None
            if not isinstance(password, str) or expected is None or not hmac.compare_digest(
                    password.encode(), expected.encode()):
                return self.reply(401, {"error": "wrong account or password"})
            sid = secrets.token_hex(24)
            with lock:
                sessions[sid] = user
            return self.reply(200, {"user": user},
                              cookie=f"{COOKIE}={sid}; Path=/launcher/; HttpOnly; SameSite=Strict")
        sid, user = self.session()
        if action == "logout":
            with lock:
                sessions.pop(sid, None)
            return self.reply(200, {}, cookie=f"{COOKIE}=; Path=/launcher/; Max-Age=0")
        if user is None:
            return self.reply(401, {"error": "not signed in"})
        if action == "session":
            return self.reply(200, {"user": user})
        if action == "play":
            return self.reply(200, {"token": secrets.token_hex(16).upper()})
        return self.reply(404, {"error": "unknown"})


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", required=True, help="Unix socket path nginx proxies to")
    args = parser.parse_args()
    if os.path.exists(args.socket):
        os.unlink(args.socket)
    server = Server(args.socket, Handler)
    os.chmod(args.socket, 0o600)
    print("login service on", args.socket, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        os.unlink(args.socket)


if __name__ == "__main__":
    main()
