"""scripts/publish status: what the tree serves and keeps, per architecture."""

import os
import time

import libtorrent as lt

import minisig
import release_record
import tracker_client

SECONDS_PER_DAY = 86400


def when(seconds):
    return time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(seconds))


def whitelist_hashes(path):
    with open(path) as whitelist:
        return {line.strip().lower() for line in whitelist if line.strip()}


def counts(trackers, info_hash):
    parts = []
    for url in trackers:
        try:
            seeders, leechers = tracker_client.scrape(url, info_hash)
            parts.append("%d seeders, %d leechers" % (seeders, leechers))
        except tracker_client.TrackerError as error:
            parts.append("no answer (%s)" % error)
    return "; ".join(parts) or "no --tracker given"


def show_arch(tree, arch, releases, options):
    torrent = os.path.join(tree, "current", "download", "torrents", "VI2011_%s.exe.torrent" % arch)
    if not os.path.exists(torrent):
        print("%s: not published" % arch)
        return
    with open(torrent, "rb") as file:
        served = str(lt.torrent_info(lt.bdecode(file.read())).info_hashes().v1)
    with open(torrent + ".minisig", "rb") as file:
        signature = file.read()
    fields = minisig.trusted_fields(signature)
    expires = int(fields.get("expires", "0"))
    print("%s: serves %s" % (arch, served))
    print("  signature  key %s, expires %s (in %.1f days), floor %s" % (
        minisig.signature_key_id(signature), when(expires), (expires - time.time()) / SECONDS_PER_DAY,
        fields["floor"] + " KiB/s" if "floor" in fields else "the build's"))
    for release_arch, info_hash, published in releases:
        if release_arch == arch:
            print("  release    %s published %s%s: %s" % (info_hash, when(published), " (newest)" if info_hash == served else "",
                                                          counts(options.tracker, info_hash)))


def run(options):
    tree = options.tree
    key, releases = release_record.read(tree)
    print("key id of the tree: %s" % (key or "not recorded"))
    for arch in ("x64", "x86"):
        show_arch(tree, arch, releases, options)
    kept = {info_hash for _, info_hash, _ in releases}
    if options.whitelist:
        listed = whitelist_hashes(options.whitelist)
        missing = sorted(kept - listed)
        print("whitelist %s: %s" % (options.whitelist, "missing " + " ".join(missing) if missing else "lists every kept release"))
    pruned = sorted(os.listdir(os.path.join(tree, "pruned"))) if os.path.isdir(os.path.join(tree, "pruned")) else []
    print("pruned: %s" % (" ".join(pruned) if pruned else "none"))
    return 0
