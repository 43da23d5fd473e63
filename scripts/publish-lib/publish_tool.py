"""The Python part of scripts/publish: check and status, the pruning
decision, and the check of an installer against a pruned release's .torrent."""

import argparse
import hashlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import libtorrent as lt  # noqa: E402

import prune_policy  # noqa: E402
import release_check  # noqa: E402
import release_status  # noqa: E402
import tracker_client  # noqa: E402


def prune(options):
    """Reads "hash seconds" lines; prints the hashes to prune."""
    releases = [(words[0], int(words[1])) for words in (line.split() for line in sys.stdin) if len(words) == 2]
    asked = prune_policy.needs_leechers(releases, options.keep, options.keep_days, options.now)
    leechers = {}
    for info_hash in asked:
        leechers[info_hash] = tracker_client.leechers_everywhere(options.tracker, info_hash)
        if leechers[info_hash] is None:
            print("publish: warning: a tracker did not answer the scrape of %s: it is kept" % info_hash, file=sys.stderr)
    for info_hash in prune_policy.to_prune(releases, options.keep, options.keep_days, options.now, leechers):
        print(info_hash)
    return 0


def await_trackers(options):
    """Waits until every tracker takes announces of the hashes, as the
    reload it was sent may take effect a moment later. Exit status 1 when a
    tracker still refuses one; a tracker that does not answer at all only
    gets a warning, as the signing machine may not reach it."""
    deadline = time.monotonic() + options.seconds
    for url in options.tracker:
        for info_hash in options.hashes:
            while True:
                try:
                    tracker_client.announce(url, info_hash, 1)
                    break
                except tracker_client.TrackerError as error:
                    if not error.refused:
                        print("publish: warning: %s did not answer (%s): it is not known to take %s" % (url, error, info_hash),
                              file=sys.stderr)
                        break
                    if time.monotonic() > deadline:
                        print("%s refuses %s: %s" % (url, info_hash, error))
                        return 1
                    time.sleep(0.2)
    return 0


def verify(options):
    """Exit status 0 when the file holds the torrent's payload, piece by piece."""
    with open(options.torrent, "rb") as file:
        info = lt.torrent_info(lt.bdecode(file.read()))
    if os.path.getsize(options.file) != info.total_size():
        return 1
    with open(options.file, "rb") as file:
        for piece in range(info.num_pieces()):
            if hashlib.sha1(file.read(info.piece_size(piece))).digest() != bytes(info.hash_for_piece(piece)):
                return 1
    return 0


def main():
    parser = argparse.ArgumentParser(prog="scripts/publish")
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("prune")
    p.add_argument("--keep", type=int, required=True)
    p.add_argument("--keep-days", type=int, required=True)
    p.add_argument("--now", type=int, required=True)
    p.add_argument("--tracker", action="append", default=[])
    a = commands.add_parser("await-trackers")
    a.add_argument("--tracker", action="append", default=[])
    a.add_argument("--seconds", type=float, default=20)
    a.add_argument("hashes", nargs="+")
    v = commands.add_parser("verify")
    v.add_argument("torrent")
    v.add_argument("file")
    c = commands.add_parser("check")
    c.add_argument("--server", action="append", default=[])
    c.add_argument("--tracker", action="append", default=[])
    c.add_argument("--trust", action="append", default=[])
    c.add_argument("--warn-days", type=int, default=30)
    c.add_argument("--seeding-box")
    c.add_argument("--arch", action="append", choices=["x64", "x86"])
    c.add_argument("--all-pieces", action="store_true")
    c.add_argument("--tree")
    s = commands.add_parser("status")
    s.add_argument("--tracker", action="append", default=[])
    s.add_argument("--whitelist")
    s.add_argument("--tree", required=True)
    options = parser.parse_args()
    if options.command == "check":
        options.server = [server.rstrip("/") for server in options.server]
        if not options.server or not options.trust:
            print("publish: check takes --server and --trust (the keys the builds trust)", file=sys.stderr)
            return 2
        return release_check.Check(options).run()
    return {"prune": prune, "verify": verify, "await-trackers": await_trackers,
            "status": release_status.run}[options.command](options)


if __name__ == "__main__":
    sys.exit(main())
