"""The served tree's publish-record.txt: the signing key's id and each kept
release's architecture, info hash and publish time."""

import os

RECORD = "publish-record.txt"


def read(tree):
    """(key id or None, [(arch, hash, published seconds)] newest first) of OUTDIR/current."""
    key, releases = None, []
    path = os.path.join(tree, "current", RECORD)
    if not os.path.exists(path):
        return key, releases
    with open(path) as record:
        for line in record:
            words = line.split()
            if words[:1] == ["key"] and len(words) == 2:
                key = words[1]
            elif words[:1] == ["release"] and len(words) == 4:
                releases.append((words[1], words[2], int(words[3])))
    # Each publish appends its release: of two in the same second, the later
    # line is the newer.
    releases.reverse()
    releases.sort(key=lambda release: release[2], reverse=True)
    return key, releases


def kept(tree, arch):
    return [info_hash for release_arch, info_hash, _ in read(tree)[1] if release_arch == arch]
