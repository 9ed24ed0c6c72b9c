#!/usr/bin/env python3
"""A small forward proxy for tests: HTTP (absolute-URI requests and CONNECT) and SOCKS5 (no
authentication, CONNECT with an IPv4 address or a host name) on one loopback port, told apart by the
first byte a client sends.

--map NAME=ADDRESS resolves a host name only the proxy knows, so that a client that bypasses the proxy
cannot reach the origin at all. Every request is appended to --log as one line:
  HTTP GET http://host:port/path      (a plain request, forwarded with "Connection: close")
  HTTP CONNECT host:port
  SOCKS5 host:port
The port is written to --port-file once the proxy listens.
"""
import argparse
import os
import select
import socket
import struct
import threading

MAPPED = {}
LOG_LOCK = threading.Lock()


def log(path, line):
    with LOG_LOCK, open(path, "a") as f:
        f.write(line + "\n")


def connect(host, port):
    return socket.create_connection((MAPPED.get(host, host), port), timeout=10)


def relay(a, b):
    a.settimeout(None)
    b.settimeout(None)
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for s in readable:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def read_head(client, first):
    data = first
    while b"\r\n\r\n" not in data:
        more = client.recv(65536)
        if not more:
            return None, b""
        data += more
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def split_authority(authority, default_port):
    if authority.startswith("["):
        host, _, port = authority[1:].partition("]:")
    else:
        host, _, port = authority.partition(":")
    return host, int(port) if port else default_port


def serve_http(client, first, log_path):
    head, rest = read_head(client, first)
    if head is None:
        return
    lines = head.split("\r\n")
    method, target, version = lines[0].split(" ", 2)
    if method == "CONNECT":
        log(log_path, "HTTP CONNECT " + target)
        upstream = connect(*split_authority(target, 443))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        relay(client, upstream)
        return
    log(log_path, "HTTP %s %s" % (method, target))
    scheme, _, remainder = target.partition("://")
    authority, slash, path = remainder.partition("/")
    host, port = split_authority(authority, 80)
    headers = [l for l in lines[1:] if not l.lower().startswith(("proxy-connection:", "connection:"))]
    request = "%s /%s %s\r\n%s\r\nConnection: close\r\n\r\n" % (method, path, version, "\r\n".join(headers))
    upstream = connect(host, port)
    upstream.sendall(request.encode("latin-1") + rest)
    relay(client, upstream)


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        more = sock.recv(n - len(data))
        if not more:
            raise ConnectionError("short read")
        data += more
    return data


def serve_socks(client, first, log_path):
    methods = recv_exact(client, recv_exact(client, 1)[0])
    if 0 not in methods:
        client.sendall(b"\x05\xff")
        return
    client.sendall(b"\x05\x00")
    version, command, _, kind = recv_exact(client, 4)
    if kind == 1:
        host = socket.inet_ntoa(recv_exact(client, 4))
    elif kind == 3:
        host = recv_exact(client, recv_exact(client, 1)[0]).decode()
    else:
        client.sendall(b"\x05\x08\x00\x01" + b"\x00" * 6)
        return
    port = struct.unpack(">H", recv_exact(client, 2))[0]
    if command != 1:
        client.sendall(b"\x05\x07\x00\x01" + b"\x00" * 6)
        return
    log(log_path, "SOCKS5 %s:%d" % (host, port))
    try:
        upstream = connect(host, port)
    except OSError:
        client.sendall(b"\x05\x05\x00\x01" + b"\x00" * 6)
        return
    client.sendall(b"\x05\x00\x00\x01" + b"\x00" * 6)
    relay(client, upstream)


def serve(client, log_path):
    try:
        client.settimeout(30)
        first = client.recv(1)
        if first == b"\x05":
            serve_socks(client, first, log_path)
        elif first:
            serve_http(client, first, log_path)
    except (OSError, ValueError, ConnectionError):
        pass
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--map", action="append", default=[])
    args = parser.parse_args()
    for entry in args.map:
        name, _, address = entry.partition("=")
        MAPPED[name] = address
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client, args.log), daemon=True).start()


if __name__ == "__main__":
    main()
