"""Which releases of one architecture a publish gives up.

A release stays while it is among the newest `keep`, younger than
`keep_days`, or a tracker counts leechers of it: a download that runs still
finds its web seed and its peers. A tracker that did not answer counts as
leechers (None), so that an unreachable tracker never strands a download;
the next publish prunes what this one kept.
"""

SECONDS_PER_DAY = 86400


def to_prune(releases, keep, keep_days, now, leechers):
    """releases: [(hash, published Unix seconds)], any order; leechers: {hash: count or None}.
    Returns the hashes to prune, newest first."""
    newest_first = sorted(releases, key=lambda release: release[1], reverse=True)
    gone = []
    for rank, (info_hash, published) in enumerate(newest_first):
        if rank < keep or now - published < keep_days * SECONDS_PER_DAY:
            continue
        if leechers.get(info_hash) != 0:
            continue
        gone.append(info_hash)
    return gone


def needs_leechers(releases, keep, keep_days, now):
    """The releases whose fate depends on the trackers' counts: the others stay anyway."""
    everyone_asked = {info_hash: 0 for info_hash, _ in releases}
    return to_prune(releases, keep, keep_days, now, everyone_asked)
