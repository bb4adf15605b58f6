#!/usr/bin/python3
"""SSH server of the test controller that allows keyboard-interactive login only and asks
for the password twice in one information request, which OpenSSH's sshd never does.

Commands run like on controller A: through the chroot's command wrapper, as the service
account. Usage: kbdint_server.py ADDRESS HOST_KEY CHROOT UID GID ACCOUNT_FILE PID_FILE
"""

import logging
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading

import paramiko

CHROOT = shutil.which("chroot") or "/usr/sbin/chroot"

PROMPTS = (("Passwort: ", False), ("Passwort wiederholen: ", False))


def read_account(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                values[key] = value
    return values["K31_SSH_USER"], values["K31_SSH_PASSWORD"]


class Server(paramiko.ServerInterface):
    def __init__(self, user, password, run_command):
        self.user = user
        self.password = password
        self.run_command = run_command

    def get_allowed_auths(self, username):
        return "keyboard-interactive"

    def check_auth_interactive(self, username, submethods):
        self.username = username
        return paramiko.InteractiveQuery("", "", *PROMPTS)

    def check_auth_interactive_response(self, responses):
        ok = (
            self.username == self.user
            and len(responses) == len(PROMPTS)
            and all(r == self.password for r in responses)
        )
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_exec_request(self, channel, command):
        threading.Thread(target=self.run_command, args=(channel, command), daemon=True).start()
        return True


class CommandRunner:
    def __init__(self, chroot, uid, gid, user):
        self.chroot = chroot
        self.uid = uid
        self.gid = gid
        self.user = user

    def __call__(self, channel, command):
        try:
            self.run(channel, command)
        except Exception as error:  # the client must never wait for an answer that cannot come
            logging.exception("command failed")
            try:
                channel.sendall_stderr(("k31 test controller: %s\n" % error).encode())
                channel.send_exit_status(127)
                channel.close()
            except Exception:
                pass

    def run(self, channel, command):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": "/home/" + self.user,
            "USER": self.user,
            "LOGNAME": self.user,
            "SHELL": "/bin/sh",
            "SSH_ORIGINAL_COMMAND": command.decode("utf-8", "surrogateescape"),
        }
        # The shell in between keeps the wrapper's parent inside the chroot: the wrapper cuts
        # a connection by killing its parent, which ends up here as SIGKILL.
        proc = subprocess.Popen(
            [CHROOT, "--userspec=%d:%d" % (self.uid, self.gid), self.chroot,
             "/bin/sh", "-c", "/usr/bin/k31-command; exit $?"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=env, close_fds=True)
        feeder = threading.Thread(target=feed_stdin, args=(channel, proc.stdin), daemon=True)
        feeder.start()
        err_pump = threading.Thread(target=pump, args=(proc.stderr, channel.sendall_stderr), daemon=True)
        err_pump.start()
        pump(proc.stdout, channel.sendall)
        err_pump.join()
        status = proc.wait()
        if status == -signal.SIGKILL:
            channel.get_transport().close()
            return
        channel.send_exit_status(status if status >= 0 else 128 - status)
        channel.shutdown_write()
        channel.close()


def feed_stdin(channel, stdin):
    try:
        while True:
            data = channel.recv(65536)
            if not data:
                break
            stdin.write(data)
            stdin.flush()
    except (BrokenPipeError, OSError, EOFError):
        pass
    finally:
        try:
            stdin.close()
        except OSError:
            pass


def pump(stream, send):
    try:
        while True:
            data = os.read(stream.fileno(), 65536)
            if not data:
                break
            send(data)
    except (OSError, EOFError):
        pass


def serve(conn, host_key, server):
    transport = paramiko.Transport(conn)
    transport.add_server_key(host_key)
    try:
        transport.start_server(server=server)
        transport.join()
    except (paramiko.SSHException, EOFError, OSError):
        pass
    finally:
        transport.close()


def main():
    address, key_file, chroot, uid, gid, account_file, pid_file = sys.argv[1:8]
    logging.basicConfig(level=logging.WARNING, format="%(asctime)s %(name)s %(message)s")
    user, password = read_account(account_file)
    host_key = paramiko.ECDSAKey.from_private_key_file(key_file)
    runner = CommandRunner(chroot, int(uid), int(gid), user)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 22))
    listener.listen(128)
    with open(pid_file + ".tmp", "w", encoding="ascii") as f:
        f.write("%d\n" % os.getpid())
    os.rename(pid_file + ".tmp", pid_file)

    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, host_key, Server(user, password, runner)),
                         daemon=True).start()


if __name__ == "__main__":
    main()
