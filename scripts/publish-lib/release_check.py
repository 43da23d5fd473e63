"""scripts/publish check: the live release judged from outside, as a client
fetches it. Each line says ok or FAIL; the exit status is 1 when a line failed."""

import time
import urllib.error
import urllib.request

import libtorrent as lt

import minisig
import release_record
import seeding_box_probe
import tracker_client
import web_seed

SECONDS_PER_DAY = 86400
TIMEOUT_SECONDS = 30


def fetch(url):
    request = urllib.request.Request(url, headers={"Cache-Control": "no-cache"})
    with urllib.request.urlopen(request, timeout=TIMEOUT_SECONDS) as answer:
        return answer.read()


def parse_torrent(data):
    return lt.torrent_info(lt.bdecode(data))


class Check:
    def __init__(self, options):
        self.options = options
        self.keys = minisig.trusted_keys(options.trust)
        self.failed = 0

    def say(self, fault, what):
        if fault:
            self.failed += 1
            print("FAIL %s: %s" % (what, fault), flush=True)
        else:
            print("ok   %s" % what, flush=True)

    def signature_fault(self, torrent, signature, name):
        if not minisig.verifies(torrent, signature, self.keys):
            return "not signed by a key the builds trust (signed by key %s)" % minisig.signature_key_id(signature)
        fields = minisig.trusted_fields(signature)
        if fields.get("file") != name:
            return "signed for the file %r" % fields.get("file")
        days = (int(fields.get("expires", "0")) - time.time()) / SECONDS_PER_DAY
        if days < 0:
            return "expired %.1f days ago" % -days
        if days < self.options.warn_days:
            return "expires in %.1f days, under %d: re-sign it (scripts/publish resign)" % (days, self.options.warn_days)
        return None

    def served_torrent(self, arch):
        """The newest .torrent every server serves, checked with its signature; None when none does."""
        name = "VI2011_%s.exe.torrent" % arch
        first = None
        for server in self.options.server:
            url = "%s/download/torrents/%s" % (server, name)
            try:
                torrent, signature = fetch(url), fetch(url + ".minisig")
            except (OSError, ValueError) as error:
                self.say(str(error), url)
                continue
            self.say(self.signature_fault(torrent, signature, name), url + " signature")
            try:
                info = parse_torrent(torrent)
            except RuntimeError as error:
                self.say(str(error), url)
                continue
            if first is None:
                first = torrent
            elif torrent != first:
                self.say("another .torrent than %s serves" % self.options.server[0], url)
            own = "%s/VI2011/VI2011_%s.EXE" % (server, arch.upper())
            self.say(web_seed.fault(own, info, self.options.all_pieces), own + " (the program's web seed)")
        return parse_torrent(first) if first else None

    def release_torrent(self, arch, info_hash, newest):
        if newest and str(newest.info_hashes().v1) == info_hash:
            return newest
        url = "%s/releases/%s/VI2011_%s.exe.torrent" % (self.options.server[0], info_hash, arch)
        try:
            info = parse_torrent(fetch(url))
        except (OSError, ValueError, RuntimeError) as error:
            self.say(str(error), url)
            return None
        if str(info.info_hashes().v1) != info_hash:
            self.say("holds the torrent %s" % info.info_hashes().v1, url)
            return None
        return info

    def trackers(self, info):
        urls = [entry.url for entry in info.trackers()]
        return urls + [url for url in self.options.tracker if url not in urls]

    def release(self, arch, info_hash, info):
        for seed in info.web_seeds():
            url = seed["url"]
            self.say(web_seed.fault(url, info, self.options.all_pieces), "%s (web seed of %s)" % (url, info_hash))
        for url in self.trackers(info):
            what = "%s %s" % (url, info_hash)
            try:
                tracker_client.announce(url, info_hash, info.total_size())
                seeders, leechers = tracker_client.scrape(url, info_hash)
                self.say(None, "%s announce, scrape: %d seeders, %d leechers" % (what, seeders, leechers))
            except tracker_client.TrackerError as error:
                self.say(str(error), what)
        if self.options.seeding_box:
            fault = seeding_box_probe.fault(self.options.seeding_box, info_hash, info.num_pieces())
            self.say(fault, "seeding box %s seeds %s" % (self.options.seeding_box, info_hash))
        else:
            self.say("no --seeding-box given", "seeding box of %s" % info_hash)

    def run(self):
        for arch in self.options.arch or ["x64", "x86"]:
            newest = self.served_torrent(arch)
            kept = release_record.kept(self.options.tree, arch) if self.options.tree else []
            if newest and str(newest.info_hashes().v1) not in kept:
                kept.insert(0, str(newest.info_hashes().v1))
            for info_hash in kept:
                info = self.release_torrent(arch, info_hash, newest)
                if info:
                    self.release(arch, info_hash, info)
        print("%s: %d failed" % ("FAIL" if self.failed else "ok", self.failed))
        return 1 if self.failed else 0
