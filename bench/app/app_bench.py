#!/usr/bin/env python3
"""Start-up time, idle memory, idle CPU and ping latency of the program.

Usage: app_bench.py PATH-TO-EXECUTABLE [--idle-seconds N]
Runs the program with a fake browser on PATH and a home folder of its own; talks to it
only on 127.0.0.1.
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import tempfile
import time

LINE = re.compile(rb"K31 Netzwerk-Konfigurator l\xc3\xa4uft unter http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32})\n")


def environment(home):
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    fake = os.path.join(bin_dir, "xdg-open")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(fake, 0o700)
    env = dict(os.environ)
    env["PATH"] = bin_dir + ":" + env.get("PATH", "/usr/bin:/bin")
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    return env


def start(exe, env):
    began = time.perf_counter()
    proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
    line = proc.stdout.readline()
    took = time.perf_counter() - began
    match = LINE.fullmatch(line)
    if not match:
        proc.kill()
        raise SystemExit("unexpected start line: %r" % line)
    return proc, int(match.group(1)), match.group(2).decode(), took


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def wakeups(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if "ctxt_switches" in line:
                    total += int(line.split()[1])
    return total


class Client:
    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.token = token

    def request(self, method, target, headers=b""):
        self.sock.sendall(b"%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (method, target, headers))
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(65536)
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
        while len(self.buffer) < length:
            self.buffer += self.sock.recv(65536)
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return head.split(b" ")[1], body

    def ping(self):
        return self.request(b"POST", b"/api/ping", b"X-Token: %s\r\n" % self.token.encode())


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("executable")
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--starts", type=int, default=30)
    parser.add_argument("--pings", type=int, default=5000)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="k31-bench-") as home:
        env = environment(home)

        startups = []
        for _ in range(args.starts):
            proc, _, _, took = start(args.executable, env)
            startups.append(took * 1000)
            proc.kill()
            proc.wait()
        print("start to stdout line: median %.2f ms, min %.2f ms, max %.2f ms (%d starts)"
              % (statistics.median(startups), min(startups), max(startups), len(startups)))

        proc, port, token, _ = start(args.executable, env)
        try:
            time.sleep(0.5)
            print("RSS after start: %d KiB" % status_kib(proc.pid, "VmRSS"))

            client = Client(port, token)
            status, page = client.request(b"GET", b"/?t=" + token.encode())
            assert status == b"200", status
            for _ in range(100):
                client.ping()
            latencies = []
            for _ in range(args.pings):
                began = time.perf_counter()
                status, body = client.ping()
                latencies.append((time.perf_counter() - began) * 1e6)
                assert status == b"200" and body == b'"ok"\n'
            print("ping over keep-alive: median %.0f us, p99 %.0f us, max %.0f us (%d pings, Python client)"
                  % (statistics.median(latencies), percentile(latencies, 0.99), max(latencies), len(latencies)))
            print("RSS after a page and %d pings: %d KiB (peak %d KiB)"
                  % (args.pings + 100, status_kib(proc.pid, "VmRSS"), status_kib(proc.pid, "VmHWM")))

            cpu_before, switches_before = cpu_seconds(proc.pid), wakeups(proc.pid)
            time.sleep(args.idle_seconds)
            cpu_after, switches_after = cpu_seconds(proc.pid), wakeups(proc.pid)
            print("idle for %d s (one keep-alive connection open): CPU %.0f ms, %d context switches"
                  % (args.idle_seconds, (cpu_after - cpu_before) * 1000, switches_after - switches_before))
            print("RSS after idling: %d KiB" % status_kib(proc.pid, "VmRSS"))
        finally:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    main()
