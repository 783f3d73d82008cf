#!/usr/bin/env python3
"""Relays X clients to an X server over Unix sockets, and on SIGUSR1 cuts the clients' writes: each
client's connection is shut for reading at the relay's end, so the client's next write fails with EPIPE
(or kills it with SIGPIPE) while its reads still wait, as when an X server ends between a client's poll
and its write.

usage: x_write_cut.py SERVER_SOCKET
  takes a free display number N as an X server does (the lock file /tmp/.XN-lock, so no X server
  started meanwhile takes it too), listens on the abstract socket of display :N, writes N on standard
  output and runs until SIGTERM, which removes its lock file.
"""
import os
import selectors
import signal
import socket
import sys

server_path = sys.argv[1]
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
for number in range(50, 200):
    lock = f"/tmp/.X{number}-lock"
    try:
        fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
    except FileExistsError:
        continue
    os.write(fd, b"%10d\n" % os.getpid())
    os.close(fd)
    try:
        listener.bind(f"\0/tmp/.X11-unix/X{number}")
        break
    except OSError:
        os.unlink(lock)
else:
    sys.exit("x_write_cut: no free display number")
signal.signal(signal.SIGTERM, lambda *_: (os.unlink(lock), os._exit(0)))
listener.listen()
print(number, flush=True)
selector = selectors.DefaultSelector()
selector.register(listener, selectors.EVENT_READ)
peers = {}  # each socket to the one its bytes go to
clients = []
cut = False


def cut_writes(*_):
    global cut
    cut = True
    for client in clients:
        try:
            client.shutdown(socket.SHUT_RD)
        except OSError:
            pass


signal.signal(signal.SIGUSR1, cut_writes)


def close(sock):
    selector.unregister(sock)
    sock.close()


while True:
    for key, _ in selector.select():
        sock = key.fileobj
        if sock is listener:
            client, _ = listener.accept()
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(server_path)
            peers[client], peers[server] = server, client
            clients.append(client)
            if cut:
                client.shutdown(socket.SHUT_RD)
            for s in (client, server):
                selector.register(s, selectors.EVENT_READ)
            continue
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            # A client cut for reading reads as ended here; it stays open, so its own reads still wait.
            if sock in clients and cut:
                selector.unregister(sock)
            else:
                close(sock)
            continue
        try:
            peers[sock].sendall(data)
        except OSError:
            pass
