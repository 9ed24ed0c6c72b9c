#!/usr/bin/env python3
"""Soak of the update engine through the console updater vs-update (bench/soak/run starts it).

For the time given, installs, patches, verifies and repairs loop over a few game folders against the demo
publisher's site, while nginx is restarted every 20 s and the content comes, every other run, from the
fault server (tests/support/fault_server.py), whose rule changes every few seconds: bodies cut short,
stalls, 5xx answers. After every run the folder is checked: a run that ends "ready" must leave the game
byte for byte at the published version; a run that fails must name the host and the reason; in any case
the game must be at a version (its files those of the version in version.dat) or plainly not installed
(no version.dat), and the next run on that folder must bring it back. Prints a summary.
"""
import argparse
import collections
import ctypes
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1
# What the updater keeps in the install folder beside the game: its settings and state, a patch in part
# with its record, a server file it fetched (a tick count for a name).
OWN_FILES = ("DefaultService.ini", "version.dat", "FontLicense.txt", "config.filecheck", "patch.dat",
             "filecheck.dat", "launcher.config", "service.ini", "Resource.ini")
OWN_PATTERN = re.compile(r"^(\d+\.JRP(\.resume)?|\d{5,10})$")


def tied_to_us():
    """Run in every child before it starts: it gets SIGKILL when the soak dies, however it dies."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tree(folder):
    """Relative path -> SHA-1 of every game file, without what the updater keeps for itself."""
    files = {}
    for base, dirs, names in os.walk(folder):
        rel_base = os.path.relpath(base, folder)
        if rel_base.split(os.sep)[0] == "Log":
            continue
        for name in names:
            rel = os.path.normpath(os.path.join(rel_base, name))
            if rel in OWN_FILES or OWN_PATTERN.match(rel):
                continue
            with open(os.path.join(base, name), "rb") as f:
                files[rel] = hashlib.sha1(f.read()).hexdigest()
    return files


class Nginx:
    """nginx on the site's configuration, in the foreground so that the soak owns it."""

    def __init__(self, conf, port):
        self.conf, self.port, self.process = conf, port, None
        self.restarts = 0

    def start(self):
        self.process = subprocess.Popen(
            ["nginx", "-p", os.path.dirname(self.conf), "-c", self.conf, "-g", "daemon off;"],
            preexec_fn=tied_to_us, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.02)
        raise RuntimeError("nginx did not start on port %d" % self.port)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()  # a fast shutdown: connections in flight are cut
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            # A worker the master left behind (killed, or ended before its workers) is in its process group:
            # none may go on serving the port or holding the site's files.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def restart(self):
        self.stop()
        self.start()
        self.restarts += 1


FAULTS = [
    ("cut", lambda r: {"mode": "cut", "after": r.choice([1, 1000, 65536, 300000])}),
    ("stall", lambda r: {"mode": "stall", "seconds": r.choice([2, 8, 40]), "before_headers": r.random() < 0.5}),
    ("503", lambda r: {"mode": "status", "code": 503}),
    ("500", lambda r: {"mode": "status", "code": 500}),
    ("no fault", lambda r: None),
]
CONTENT_PATHS = ["/content/Client/download/client.vsoc?*", "/content/Client/patch/2.JRP",
                 "/content/Client/patch/3.JRP", "/content/Client/patch/patch.ver",
                 "/content/Client/filecheck.dat"]


class FaultServer:
    def __init__(self, script, root, work):
        self.root = root
        port_file = os.path.join(work, "fault.port")
        self.process = subprocess.Popen([sys.executable, script, "--root", root, "--port-file", port_file],
                                        preexec_fn=tied_to_us)
        # Python's start alone may take seconds on a loaded machine (a version manager's shim runs first).
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) and time.monotonic() < deadline:
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        self.current = "no fault"

    def set_rule(self, rng):
        name, make = rng.choice(FAULTS)
        rules = {}
        rule = make(rng)
        if rule:
            # A fault hits a few requests, then lets the rest through: the engine's retries meet both.
            rule["times"] = rng.choice([1, 3, 50])
            for path in rng.sample(CONTENT_PATHS, rng.randint(1, 3)):
                rules[path] = rule
        tmp = os.path.join(self.root, ".faults.json.tmp")
        with open(tmp, "w") as f:
            json.dump(rules, f)
        os.replace(tmp, os.path.join(self.root, ".faults.json"))
        self.current = name

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run_updater(update, folder, args, timeout):
    """(exit code or None when it had to be killed, merged output)."""
    env = dict(os.environ, LANG="C.UTF-8", VS_MUTEX_DIR=os.path.join(folder, "..", "locks"))
    started = subprocess.Popen([update, "--dir", folder] + args, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                               preexec_fn=tied_to_us)
    try:
        out, _ = started.communicate(timeout=timeout)
        return started.returncode, out.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        started.kill()
        out, _ = started.communicate()
        return None, out.decode("utf-8", "replace")


def cause_of(output, hosts):
    """The failure's cause line, and its kind: the hosts named, long numbers taken out, so that causes group."""
    found = re.search(r"cause: (.*)", output)
    error = re.search(r"error (\d+):", output)
    cause = found.group(1).strip() if found else ""
    kind = cause
    for address, name in hosts.items():
        kind = kind.replace(address, name)
    kind = re.sub(r"\d{4,}", "N", kind)
    return cause, ("error %s: " % error.group(1) if error else "") + (kind or "(no cause line)")


def differences(at, files, versions):
    """How a game folder differs from the version its version.dat names."""
    differ = sorted({p for p, _ in set(files.items()) ^ set(versions.get(at, {}).items())})
    return "version.dat says %s, %d files differ: %s" % (at, len(differ), differ[:5])


def damage(folder, rng):
    """Damages one or two game files the way a disk or a player does; gives what was done."""
    files = sorted(p for p in tree(folder))
    done = []
    for path in rng.sample(files, min(len(files), rng.randint(1, 2))):
        full = os.path.join(folder, path)
        how = rng.choice(["flip", "truncate", "remove"])
        size = os.path.getsize(full)
        if how != "remove" and size == 0:
            continue  # an empty file cut or flipped is the same file
        if how == "remove":
            os.remove(full)
        elif how == "truncate":
            with open(full, "r+b") as f:
                f.truncate(size // 2)
        else:
            with open(full, "r+b") as f:
                at = rng.randrange(size)
                f.seek(at)
                byte = f.read(1)
                f.seek(at)
                f.write(bytes([byte[0] ^ 0x5A]))
        done.append("%s %s" % (how, path))
    return done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--update", required=True)
    parser.add_argument("--publish", required=True)
    parser.add_argument("--fault-server", required=True)
    parser.add_argument("--folders", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="vs-soak.")
    nginx = fault = None
    stop = threading.Event()
    try:
        port = free_port()
        subprocess.run([args.publish, "site", "--out", os.path.join(work, "site"), "--port", str(port)],
                       check=True, stdout=subprocess.DEVNULL, preexec_fn=tied_to_us)
        www = os.path.join(work, "site", "www")
        versions = {v: tree(os.path.join(work, "site", "versions", str(v))) for v in (1, 2, 3)}
        newest = max(versions)
        config = os.path.join(www, "vessaria", "service", "live001", "game", "config", "Config.ini")
        with open(config, encoding="utf-8") as f:
            config_text = f.read()
        nginx = Nginx(os.path.join(work, "site", "nginx.conf"), port)
        nginx.start()
        fault = FaultServer(args.fault_server, www, work)

        def restarts():
            while not stop.wait(20):
                nginx.restart()

        def rules():
            while not stop.wait(rng.uniform(2, 6)):
                fault.set_rule(rng)

        threads = [threading.Thread(target=restarts, daemon=True), threading.Thread(target=rules, daemon=True)]
        for t in threads:
            t.start()

        folders = [os.path.join(work, "game%d" % i) for i in range(args.folders)]
        for folder in folders:
            os.makedirs(folder)
            shutil.copy(os.path.join(work, "site", "DefaultService.ini"), folder)
        os.makedirs(os.path.join(work, "locks"), exist_ok=True)

        hosts = {"127.0.0.1:%d" % port: "nginx", "127.0.0.1:%d" % fault.port: "fault server"}
        damaged = {}  # folder -> the damage the soak made that no run has repaired yet
        runs = collections.Counter()
        ok = collections.Counter()
        causes = collections.Counter()
        no_host = []
        not_at_version = []
        hung = []
        failed_folders = {}
        recoveries = []
        longest = 0.0
        end = time.monotonic() + args.minutes * 60
        n = 0
        print("soak: %.0f minutes, %d game folders, site on nginx 127.0.0.1:%d (restarted every 20 s), faults "
              "from 127.0.0.1:%d" % (args.minutes, args.folders, port, fault.port), flush=True)
        print("load average at the start: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
        while time.monotonic() < end:
            n += 1
            folder = folders[n % len(folders)]
            name = os.path.basename(folder)
            # Every other run takes its content from the fault server.
            content_port = fault.port if n % 2 == 0 else port
            text = re.sub(r"(COMMON\.ROOT\.URL=)[^\r\n]*", r"\g<1>127.0.0.1:%d/content" % content_port,
                          config_text)
            with open(config + ".tmp", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(config + ".tmp", config)

            installed = os.path.exists(os.path.join(folder, "version.dat"))
            if name in failed_folders:
                kind = "recover"
                extra = ["--repair", "--yes"] if name in damaged else ["--yes"]
            elif not installed:
                kind, extra = "install", ["--yes"]
            else:
                kind = rng.choice(["patch", "verify", "repair", "reinstall"])
                extra = ["--yes"]
                if kind == "patch":
                    old = rng.choice([v for v in versions if v < newest])
                    shutil.rmtree(folder)
                    shutil.copytree(os.path.join(work, "site", "versions", str(old)), folder)
                    shutil.copy(os.path.join(work, "site", "DefaultService.ini"), folder)
                    with open(os.path.join(folder, "version.dat"), "w") as f:
                        f.write("%d\n" % old)
                    damaged.pop(name, None)
                elif kind == "verify":
                    if rng.random() < 0.5:
                        done = damage(folder, rng)
                        if done:
                            damaged.setdefault(name, []).extend(done)
                    extra = ["--verify"]
                elif kind == "repair":
                    damaged.setdefault(name, []).extend(damage(folder, rng))
                    extra = ["--repair", "--yes"]
                else:
                    shutil.rmtree(folder)
                    os.makedirs(folder)
                    shutil.copy(os.path.join(work, "site", "DefaultService.ini"), folder)
                    damaged.pop(name, None)
                    kind = "install"
            runs[kind] += 1
            started = time.monotonic()
            code, output = run_updater(args.update, folder, extra, timeout=300)
            seconds = time.monotonic() - started
            longest = max(longest, seconds)
            where = "%s run %d (%s, content from %s)" % (name, n, kind, "fault server" if content_port == fault.port
                                                         else "nginx")
            if code is None:
                hung.append(where)
                causes["hung: killed after 300 s"] += 1
                failed_folders[name] = n
                continue

            state_file = os.path.join(folder, "version.dat")
            at = None
            if os.path.exists(state_file):
                with open(state_file) as f:
                    text = f.read().strip()
                at = int(text) if text.isdigit() else -1
            files = tree(folder)
            if kind == "verify":
                expected = 1 if name in damaged else 0
                if code == expected:
                    ok[kind] += 1
                else:
                    cause, group = cause_of(output, hosts)
                    causes[group] += 1
                    if "127.0.0.1:" not in cause:
                        no_host.append((where, output.strip().splitlines()[-3:] +
                                        ["damage the soak made: %s" % (damaged.get(name) or "none")]))
                # Verifying changes nothing; the damage it found is left for the next repair.
                continue
            # A repair that finds every file intact says so instead of "ready".
            said_ready = re.search(r"^ready %d$" % newest, output, re.M) or \
                (kind in ("repair", "recover") and re.search(r"^nothing to repair$", output, re.M))
            if code == 0 and said_ready and at == newest and files == versions[newest]:
                ok[kind] += 1
                damaged.pop(name, None)
                if name in failed_folders:
                    recoveries.append(n - failed_folders.pop(name))
                continue
            if code == 0:
                if args.keep:
                    shutil.copytree(folder, os.path.join(work, "left-by-run-%d" % n), symlinks=True)
                not_at_version.append((where, "ended 0 (%s) but the game is not at version %d: %s" %
                                       (output.strip().splitlines()[-1:], newest,
                                        differences(at, files, versions))))
                failed_folders[name] = n
                continue
            cause, group = cause_of(output, hosts)
            causes[group] += 1
            if "127.0.0.1:" not in cause:
                no_host.append((where, output.strip().splitlines()[-3:]))
            failed_folders.setdefault(name, n)
            if at is not None and (at not in versions or files != versions[at]):
                # Damage the soak made is judged by the run that repairs it.
                if name not in damaged:
                    not_at_version.append((where, differences(at, files, versions)))

        stop.set()
        print()
        print("== soak summary: %d runs in %.1f minutes, nginx restarted %d times; longest run %.1f s" %
              (n, args.minutes, nginx.restarts, longest))
        print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
        print("%-10s %6s %6s %6s" % ("run", "runs", "ready", "failed"))
        for kind in sorted(runs):
            print("%-10s %6d %6d %6d" % (kind, runs[kind], ok[kind], runs[kind] - ok[kind]))
        print("failures by cause:")
        for group, count in causes.most_common():
            print("  %5d  %s" % (count, group))
        print("failures whose cause names no host: %d" % len(no_host))
        for where, lines in no_host[:10]:
            print("  %s: %s" % (where, " | ".join(lines)))
        print("runs that left the game other than at a version: %d" % len(not_at_version))
        for where, what in not_at_version[:10]:
            print("  %s: %s" % (where, what))
        print("runs killed after 300 s: %d" % len(hung))
        still = sorted(failed_folders)
        print("failed folders brought back by a later run: %d (runs it took: %s); still failed at the end: %s" %
              (len(recoveries), dict(collections.Counter(recoveries)), still or "none"))
        return 0 if not no_host and not not_at_version and not hung else 1
    finally:
        stop.set()
        if nginx:
            nginx.stop()
        if fault:
            fault.stop()
        if args.keep:
            print("work folder kept: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
