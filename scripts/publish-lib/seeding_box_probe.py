"""The seeding box as a peer sees it: a BitTorrent handshake for a torrent
and the pieces the box says it has (BEP 3, and BEP 6's have-all)."""

import os
import socket
import struct

TIMEOUT_SECONDS = 10
BITFIELD, HAVE_ALL, HAVE_NONE = 5, 14, 15


def _read(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ConnectionError("the box closed the connection")
        data += chunk
    return data


def fault(address, info_hash, num_pieces):
    """Why the box at "host:port" does not seed the torrent; None when it does."""
    host, _, port = address.rpartition(":")
    reserved = bytearray(8)
    reserved[7] |= 0x04  # the fast extension: a seed may answer with have-all
    try:
        with socket.create_connection((host.strip("[]"), int(port)), timeout=TIMEOUT_SECONDS) as connection:
            connection.sendall(b"\x13BitTorrent protocol" + bytes(reserved) + bytes.fromhex(info_hash) +
                               b"-IC0001-" + os.urandom(12))
            answer = _read(connection, 68)
            if answer[28:48] != bytes.fromhex(info_hash):
                return "answers the handshake for another torrent"
            while True:
                length = struct.unpack(">I", _read(connection, 4))[0]
                if length == 0:
                    continue
                message = _read(connection, length)
                if message[0] == HAVE_ALL:
                    return None
                if message[0] == HAVE_NONE:
                    return "has none of the pieces"
                if message[0] == BITFIELD:
                    have = sum(bin(byte).count("1") for byte in message[1:])
                    return None if have == num_pieces else "has %d of %d pieces" % (have, num_pieces)
    except (OSError, ValueError) as error:
        return "no handshake: %s" % error
