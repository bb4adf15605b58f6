#!/usr/bin/python3
"""Logs in with keyboard-interactive, answering every prompt with the password, runs one
command with standard input passed through and reports what happened.

Usage: kbdint_client.py HOST USER PASSWORD COMMAND  (password also from K31_SSH_PASSWORD
when given as "-"). Standard output is the command's; standard error gets one line
"prompts=N" per information request, then "status=N". Exit status: the command's, or 3
when the login failed.
"""

import os
import socket
import sys

import paramiko


def main():
    host, user, password, command = sys.argv[1:5]
    if password == "-":
        password = os.environ["K31_SSH_PASSWORD"]
    transport = paramiko.Transport(socket.create_connection((host, 22), timeout=5))
    transport.start_client(timeout=5)

    def answer(title, instructions, prompts):
        print("prompts=%d" % len(prompts), file=sys.stderr)
        return [password] * len(prompts)

    try:
        transport.auth_interactive(user, answer)
    except paramiko.AuthenticationException:
        print("login failed", file=sys.stderr)
        return 3
    channel = transport.open_session()
    channel.exec_command(command)
    channel.sendall(sys.stdin.buffer.read())
    channel.shutdown_write()
    while True:
        data = channel.recv(65536)
        if not data:
            break
        sys.stdout.buffer.write(data)
    status = channel.recv_exit_status()
    sys.stderr.buffer.write(channel.recv_stderr(65536))
    print("status=%d" % status, file=sys.stderr)
    transport.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
