#!/usr/bin/env python3
"""Load and save through the program's HTTP API against the test controller, side by side
with OpenSSH's ssh client running the same commands over one ControlMaster connection, and
16 loads at once against 16 one after another.

Usage (inside the test controller's namespace, as root):
  ip netns exec k31ctl bench/operations/operations_bench.py build/release/k31-netzwerk-konfigurator [--runs N]
"""
import argparse
import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONTROLLER = os.path.join(HERE, "..", "..", "tests", "controller", "controller.sh")
LINE = re.compile(rb"K31 Netzwerk-Konfigurator l\xc3\xa4uft unter http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32})\n")
CONFIG = "/boot/Tevrane/Network/config"
DNS = "/boot/Tevrane/Network/dns"
HOST = "127.0.0.1"


def controller(*args):
    return subprocess.run([CONTROLLER, *args], check=True, capture_output=True, text=True).stdout.strip()


def account():
    values = dict(line.split("=", 1) for line in controller("account").splitlines())
    return values["K31_SSH_USER"], values["K31_SSH_PASSWORD"]


class Program:
    def __init__(self, exe, home, user, password):
        bin_dir = os.path.join(home, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as fake:
            fake.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o700)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), K31_SSH_USER=user, K31_SSH_PASSWORD=password)
        self.proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
        match = LINE.fullmatch(self.proc.stdout.readline())
        if not match:
            sys.exit("the program did not print its address")
        self.port, self.token = int(match.group(1)), match.group(2).decode()

    def call(self, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("POST", path, json.dumps(body), {"X-Token": self.token})
        reply = connection.getresponse()
        answer = json.loads(reply.read())
        connection.close()
        if reply.status != 200:
            sys.exit(f"{path} failed: {answer}")
        return answer

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def timed(action):
    began = time.perf_counter()
    action()
    return (time.perf_counter() - began) * 1000


def settings(variant):
    return {"mode": "static", "address": f"192.168.1.{60 + variant}", "netmask": "/24",
            "gateway": "192.168.1.1", "dns": f"8.8.8.{8 + variant}"}


def openssh_sequence(folder, user, password, commands):
    """Master start-up, each (command, input) over the shared connection, master exit."""
    # A fresh socket each time: a master still ending would otherwise turn multiplexing off.
    control = tempfile.mktemp(prefix="cm-", dir=folder)
    options = ["-F", "/dev/null", "-o", "LogLevel=ERROR", "-o", "StrictHostKeyChecking=no",
               "-o", "UserKnownHostsFile=" + os.path.join(folder, "kh"), "-o", "GlobalKnownHostsFile=/dev/null",
               "-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=password", "-S", control, "-l", user]
    # OpenSSH reads the password from a helper instead of a terminal.
    askpass = os.path.join(folder, "askpass")
    if not os.path.exists(askpass):
        with open(askpass, "w") as helper:
            helper.write('#!/bin/sh\nprintf "%s\\n" "$K31_BENCH_PASSWORD"\n')
        os.chmod(askpass, 0o700)
    env = dict(os.environ, SSH_ASKPASS=askpass, SSH_ASKPASS_REQUIRE="force", K31_BENCH_PASSWORD=password)
    subprocess.run(["ssh", "-M", "-f", "-N", *options, HOST], check=True, env=env, stdin=subprocess.DEVNULL,
                   capture_output=True)
    for command, data in commands:
        # Standard input from /dev/null where the command reads none, as a shell caller would.
        stdin = {"input": data} if data is not None else {"stdin": subprocess.DEVNULL}
        subprocess.run(["ssh", *options, HOST, command], capture_output=True, env=env, **stdin)
    subprocess.run(["ssh", "-O", "exit", *options, HOST], capture_output=True, env=env)


def load_commands():
    return [(f"test -f {CONFIG}", None), (f"cat {CONFIG}", None), (f"test -f {DNS}", None), (f"cat {DNS}", None)]


def save_commands(stamp, config_text, dns_text):
    commands = load_commands()
    for path, text in ((CONFIG, config_text), (DNS, dns_text)):
        commands += [(f"cp {path} {path}.bak_{stamp}", None), (f"cat > {path}.new", text),
                     (f"mv -f {path}.new {path} && sync", None), (f"test -f {path}", None), (f"cat {path}", None)]
    return commands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    user, password = account()
    controller("reset")
    with tempfile.TemporaryDirectory() as home:
        program = Program(os.path.abspath(args.exe), home, user, password)
        try:
            program.call("/api/load", {"conn": {"host": HOST}})  # records the host key
            loads = [timed(lambda: program.call("/api/load", {"conn": {"host": HOST}})) for _ in range(args.runs)]
            saves = []
            for run in range(args.runs):
                body = {"conn": {"host": HOST}, "reboot": False, "settings": settings(run % 2)}
                saves.append(timed(lambda: program.call("/api/save", body)))
            config_text = open(controller("path", "config"), "rb").read()
            dns_text = open(controller("path", "dns"), "rb").read()

            def parallel_loads():
                threads = [threading.Thread(target=program.call, args=("/api/load", {"conn": {"host": HOST}}))
                           for _ in range(16)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()

            sequential = statistics.median(
                timed(lambda: [program.call("/api/load", {"conn": {"host": HOST}}) for _ in range(16)])
                for _ in range(3))
            parallel = statistics.median(timed(parallel_loads) for _ in range(3))
        finally:
            program.stop()
        ssh_loads = [timed(lambda: openssh_sequence(home, user, password, load_commands())) for _ in range(args.runs)]
        ssh_saves = [timed(lambda: openssh_sequence(home, user, password,
                                                    save_commands("20000101_000000", config_text, dns_text)))
                     for _ in range(args.runs)]
    controller("reset")

    load, save = statistics.median(loads), statistics.median(saves)
    ssh_load, ssh_save = statistics.median(ssh_loads), statistics.median(ssh_saves)
    print(f"median of {args.runs} runs, through the HTTP API vs OpenSSH ssh with one ControlMaster connection:")
    print(f"  load: {load:7.1f} ms   OpenSSH: {ssh_load:7.1f} ms   ratio {load / ssh_load:.2f}")
    print(f"  save of both files: {save:7.1f} ms   OpenSSH: {ssh_save:7.1f} ms   ratio {save / ssh_save:.2f}")
    print(f"16 loads one after another: {sequential:7.1f} ms, all at once: {parallel:7.1f} ms, "
          f"ratio {parallel / sequential:.2f}")


if __name__ == "__main__":
    main()
