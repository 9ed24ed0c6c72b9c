#!/usr/bin/env python3
"""A TCP proxy on loopback that behaves like a long, narrow network link.

Each direction is one link of its own: bytes leave in arrival order at no more than RATE bytes per
second, and every byte arrives half the round trip after it left. The kernel's network emulator is not
available on every machine; this serves for benchmarks.
Usage: delay_proxy.py UPSTREAM_PORT RTT_MS RATE_MIB_S PORT_FILE
The proxy listens on a free loopback port, writes it to PORT_FILE, and runs until killed.
"""
import asyncio
import collections
import os
import sys

# Larger pieces cost the proxy less CPU per byte: on a machine shared with other work, a proxy starved of
# CPU is what a run measures otherwise (64 KiB pieces took 1.0-1.4 s of CPU per 256 MiB, 256 KiB 0.7-0.9 s).
CHUNK = 256 * 1024
# Bytes one connection may have on the link at once, as in a router's queue; more from the sender waits.
QUEUE_LIMIT = 4 * 1024 * 1024


class Link:
    def __init__(self, rate, delay):
        self.rate = rate
        self.delay = delay
        self.free_at = 0.0

    def schedule(self, size, now):
        start = max(now, self.free_at)
        self.free_at = start + size / self.rate
        return self.free_at + self.delay


async def pump(reader, writer, link):
    loop = asyncio.get_running_loop()
    queue = collections.deque()
    queued = 0
    have_data = asyncio.Event()
    room = asyncio.Event()
    room.set()
    done = False

    async def deliver():
        nonlocal queued
        while True:
            while not queue:
                if done:
                    return
                have_data.clear()
                await have_data.wait()
            release, data = queue[0]
            wait = release - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            queue.popleft()
            queued -= len(data)
            if queued < QUEUE_LIMIT:
                room.set()
            writer.write(data)
            await writer.drain()

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            await room.wait()
            data = await reader.read(CHUNK)
            if not data:
                break
            queue.append((link.schedule(len(data), loop.time()), data))
            queued += len(data)
            if queued >= QUEUE_LIMIT:
                room.clear()
            have_data.set()
    except (ConnectionError, OSError):
        pass
    done = True
    have_data.set()
    try:
        await sender
        if writer.can_write_eof():
            writer.write_eof()
    except (ConnectionError, OSError):
        pass


async def main():
    upstream, rtt_ms, rate_mib, port_file = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    delay = rtt_ms / 2000.0
    rate = rate_mib * 1024 * 1024
    down, up = Link(rate, delay), Link(rate, delay)

    async def handle(client_reader, client_writer):
        # The handshake of a real connection costs a round trip before the first request goes out.
        await asyncio.sleep(2 * delay)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, up), pump(server_reader, client_writer, down))
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0, limit=CHUNK)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.replace(tmp, port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
