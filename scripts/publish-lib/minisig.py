"""minisign signatures as the program reads them: the key id that made one,
the fields of its trusted comment, and the check with Debian's minisign."""

import base64
import os
import subprocess
import tempfile


def key_id(raw):
    """The key id of a public key's or a signature's base64 line, as minisign prints it."""
    data = base64.b64decode(raw.strip())
    return "%016X" % int.from_bytes(data[2:10], "little")


def trusted_keys(entries):
    """Public keys from "RW...;RW..." texts (as INST_MINISIGN_PUBKEY) or .pub files."""
    keys = []
    for entry in entries:
        for item in entry.split(";"):
            item = item.strip()
            if not item:
                continue
            if os.path.isfile(item):
                with open(item) as pub:
                    item = pub.read().splitlines()[1].strip()
            keys.append(item)
    return keys


def signature_key_id(signature):
    return key_id(signature.decode().splitlines()[1])


def trusted_fields(signature):
    """The trusted comment's fields: {"file": ..., "expires": ..., "floor": ...}."""
    for line in signature.decode(errors="replace").splitlines():
        if line.startswith("trusted comment: "):
            pairs = (field.partition(":") for field in line[len("trusted comment: "):].split("\t"))
            return {name: value for name, _, value in pairs}
    return {}


def verifies(content, signature, keys):
    """True when a key of keys made the signature of content."""
    with tempfile.TemporaryDirectory() as folder:
        message, sig = os.path.join(folder, "m"), os.path.join(folder, "m.minisig")
        with open(message, "wb") as out:
            out.write(content)
        with open(sig, "wb") as out:
            out.write(signature)
        for key in keys:
            if subprocess.run(["minisign", "-V", "-q", "-P", key, "-m", message, "-x", sig],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return True
    return False
