#!/usr/bin/env python3
"""An iSCSI proxy on the loopback that changes one kind of the target's answers.

    pdu_proxy.py HOST:PORT MODE

Listens on 127.0.0.1 at a free port, prints that port on a line of its own, and passes each
connection's PDUs on to HOST:PORT and back, changing the target's SCSI Response PDUs as MODE says:

    strip-sense      a CHECK CONDITION loses its sense data (the data segment)
    short-data-out   the answer to a command that sent data says the target took 512 bytes fewer
                     (residual underflow)
    hang-up          the connection is closed, both ways, right after the answer to a command that
                     sent data has gone on to the initiator

Connections are taken without header or data digests (the bench offers None first).  At most
four connections, and the proxy ends after two minutes whatever happens.
"""
import socket
import struct
import sys
import threading
import time

BHS = 48
SCSI_COMMAND = 0x01
SCSI_RESPONSE = 0x21
CHECK_CONDITION = 0x02
WRITE_FLAG = 0x20
UNDERFLOW_FLAG = 0x02
NOT_TAKEN = 512
MAX_CONNECTIONS = 4
MAX_SECONDS = 120


def read_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def read_pdu(sock):
    header = read_exact(sock, BHS)
    if header is None:
        return None
    ahs = header[4] * 4
    data_length = int.from_bytes(header[5:8], "big")
    rest = read_exact(sock, ahs + (data_length + 3) // 4 * 4)
    if rest is None:
        return None
    return bytearray(header), rest[:ahs], rest[ahs:ahs + data_length]


def pdu_bytes(header, ahs, data):
    header[5:8] = len(data).to_bytes(3, "big")
    return bytes(header) + ahs + data + b"\0" * (-len(data) % 4)


class Connection:
    def __init__(self, initiator, target, mode):
        self.initiator, self.target, self.mode = initiator, target, mode
        self.writes = set()  # task tags of commands that sent data
        self.lock = threading.Lock()

    def outbound(self):
        while (pdu := read_pdu(self.initiator)) is not None:
            header, ahs, data = pdu
            if header[0] & 0x3F == SCSI_COMMAND and header[1] & WRITE_FLAG:
                with self.lock:
                    self.writes.add(bytes(header[16:20]))
            self.target.sendall(pdu_bytes(header, ahs, data))
        self.target.shutdown(socket.SHUT_WR)

    def inbound(self):
        while (pdu := read_pdu(self.target)) is not None:
            header, ahs, data = pdu
            if header[0] & 0x3F == SCSI_RESPONSE:
                tag = bytes(header[16:20])
                with self.lock:
                    wrote = tag in self.writes
                    self.writes.discard(tag)
                if self.mode == "strip-sense" and header[3] == CHECK_CONDITION:
                    data = b""
                elif self.mode == "short-data-out" and wrote:
                    header[1] |= UNDERFLOW_FLAG
                    header[44:48] = struct.pack(">I", NOT_TAKEN)
            self.initiator.sendall(pdu_bytes(header, ahs, data))
            if self.mode == "hang-up" and header[0] & 0x3F == SCSI_RESPONSE and wrote:
                # shutdown() first: it ends the other thread's recv() too.
                for sock in (self.initiator, self.target):
                    sock.shutdown(socket.SHUT_RDWR)
                    sock.close()
                return
        self.initiator.shutdown(socket.SHUT_WR)


def serve(listener, upstream, mode):
    for _ in range(MAX_CONNECTIONS):
        initiator, _ = listener.accept()
        target = socket.create_connection(upstream)
        c = Connection(initiator, target, mode)
        for work in (c.outbound, c.inbound):
            threading.Thread(target=guarded, args=(work,), daemon=True).start()


def guarded(work):
    try:
        work()
    except OSError:
        pass


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("strip-sense", "short-data-out", "hang-up"):
        sys.exit("usage: pdu_proxy.py HOST:PORT strip-sense|short-data-out|hang-up")
    host, _, port = sys.argv[1].rpartition(":")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(MAX_CONNECTIONS)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=guarded, args=(lambda: serve(listener, (host, int(port)), sys.argv[2]),),
                     daemon=True).start()
    time.sleep(MAX_SECONDS)


if __name__ == "__main__":
    main()
