#!/usr/bin/python3
"""An SSH server for the client's corner cases that OpenSSH's sshd does not produce.

After the login it offers the client a channel and sends it a global request, and reports
the client's answers to the command "report". Other commands: "refuse" (exec refused),
"signal" (exit-signal with a message), "no-status" (channel closed without an exit status),
"close-unanswered" (session closed instead of an answer to the exec request),
"busy" then any command (the next session is refused for resource shortage).
Usage: scripted_server.py ADDRESS USER PASSWORD; prints "ready" once it listens.
"""

import logging
import socket
import sys
import threading
import time

import paramiko


class Server(paramiko.ServerInterface):
    def __init__(self, user, password, peer):
        self.user = user
        self.password = password
        self.peer = peer

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        if (username, password) == (self.user, self.password):
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if self.peer.refuse_next_session:
            self.peer.refuse_next_session = False
            return paramiko.OPEN_FAILED_RESOURCE_SHORTAGE
        return paramiko.OPEN_SUCCEEDED

    def check_channel_exec_request(self, channel, command):
        command = command.decode()
        if command == "refuse":
            return False
        if command == "close-unanswered":
            channel.close()
            return False
        threading.Thread(target=self.peer.answer, args=(channel, command), daemon=True).start()
        return True


class Peer:
    def __init__(self, transport):
        self.transport = transport
        self.refuse_next_session = False
        self.findings = []
        self.probed = threading.Event()

    def probe(self):
        try:
            self.transport.open_x11_channel(("127.0.0.1", 6010))
            self.findings.append("channel accepted")
        except paramiko.ChannelException as refusal:
            self.findings.append("channel refused: %d %r" % (refusal.code, refusal.text))
        except Exception as other:
            self.findings.append("channel: %s" % other)
        reply = self.transport.global_request("k31-probe@example.invalid", wait=True)
        self.findings.append("global request " + ("accepted" if reply else "refused"))
        self.probed.set()

    def answer(self, channel, command):
        # paramiko answers the exec request only after the check above returns.
        time.sleep(0.2)
        if command == "report":
            self.probed.wait(10)
            channel.sendall("\n".join(self.findings).encode() + b"\n")
            channel.send_exit_status(0)
        elif command == "signal":
            message = paramiko.Message()
            message.add_byte(bytes([98]))  # SSH_MSG_CHANNEL_REQUEST
            message.add_int(channel.remote_chanid)
            message.add_string("exit-signal")
            message.add_boolean(False)
            message.add_string("KILL")
            message.add_boolean(False)
            message.add_string("vom Test beendet")
            message.add_string("")
            self.transport._send_user_message(message)
        elif command == "no-status":
            channel.sendall(b"partial")
        elif command == "busy":
            self.refuse_next_session = True
            channel.send_exit_status(0)
        else:
            channel.send_exit_status(0)
        channel.shutdown_write()
        channel.close()


def serve(connection, user, password, key):
    transport = paramiko.Transport(connection)
    transport.add_server_key(key)
    peer = Peer(transport)
    transport.start_server(server=Server(user, password, peer))
    # Held on to: paramiko closes a channel that is no longer referenced.
    first_channel = transport.accept(10)
    if first_channel is None:
        return
    threading.Thread(target=peer.probe, daemon=True).start()
    while transport.is_active():
        transport.join(1)


def main():
    address, user, password = sys.argv[1:4]
    logging.getLogger("paramiko").setLevel(logging.CRITICAL)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 22))
    listener.listen(8)
    key = paramiko.ECDSAKey.generate()
    print("ready", flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, user, password, key), daemon=True).start()


if __name__ == "__main__":
    main()
