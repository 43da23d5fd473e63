"""An HTTP tracker as a client sees it: announce and scrape (BEP 3, BEP 48)."""

import os
import urllib.parse
import urllib.request

import libtorrent as lt

TIMEOUT_SECONDS = 10


class TrackerError(Exception):
    def __init__(self, message, refused=False):
        super().__init__(message)
        self.refused = refused  # the tracker answered, with a failure reason


def _get(url):
    try:
        with urllib.request.urlopen(url, timeout=TIMEOUT_SECONDS) as answer:
            body = answer.read()
    except (OSError, ValueError) as error:
        raise TrackerError(str(error)) from error
    try:
        decoded = lt.bdecode(body)
    except RuntimeError:
        decoded = None
    if not isinstance(decoded, dict):
        raise TrackerError("the answer is not bencoded: %r" % body[:80])
    if b"failure reason" in decoded:
        raise TrackerError(decoded[b"failure reason"].decode(errors="replace"), refused=True)
    return decoded


def scrape_url(announce):
    """The scrape address of an announce address, by the convention of BEP 48."""
    head, _, tail = announce.rpartition("/")
    if not tail.startswith("announce"):
        raise TrackerError("no scrape address for %s" % announce)
    return head + "/scrape" + tail[len("announce"):]


def _query(url, pairs):
    joiner = "&" if "?" in url else "?"
    return url + joiner + urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote)


def scrape(announce, info_hash):
    """(seeders, leechers) the tracker counts for the hex v1 hash."""
    raw = bytes.fromhex(info_hash)
    files = _get(_query(scrape_url(announce), [("info_hash", raw)])).get(b"files", {})
    counts = files.get(raw)
    if counts is None:
        return 0, 0
    return counts.get(b"complete", 0), counts.get(b"incomplete", 0)


def announce(announce_url, info_hash, left):
    """Announces as a client that starts and leaves at once, so that the
    check counts as no peer afterwards (a tracker does not judge a stopped
    event by its whitelist, so the first announce is a plain one). Port 1,
    which no peer listens on: a tracker knows a peer by address and port,
    and the check may run on the seeding box's own machine. Returns the
    tracker's answer to the first."""
    peer_id = b"-IC0001-" + os.urandom(6).hex().encode()
    pairs = [("info_hash", bytes.fromhex(info_hash)), ("peer_id", peer_id), ("port", "1"), ("uploaded", "0"),
             ("downloaded", "0"), ("left", str(left)), ("compact", "1"), ("numwant", "0")]
    answer = _get(_query(announce_url, pairs))
    try:
        _get(_query(announce_url, pairs + [("event", "stopped")]))
    except TrackerError:
        pass
    return answer


def leechers_everywhere(trackers, info_hash):
    """The leechers all trackers count together, or None when one did not answer."""
    total = 0
    for url in trackers:
        try:
            total += scrape(url, info_hash)[1]
        except TrackerError:
            return None
    return total
