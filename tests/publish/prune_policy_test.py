"""The pruning decision of scripts/publish, case by case."""

import unittest

from prune_policy import SECONDS_PER_DAY, needs_leechers, to_prune

NOW = 1_000_000_000
DAY = SECONDS_PER_DAY
# Release "a" is the newest, "d" the oldest.
RELEASES = [("a", NOW - 1 * DAY), ("b", NOW - 2 * DAY), ("c", NOW - 9 * DAY), ("d", NOW - 30 * DAY)]
NONE = {"a": 0, "b": 0, "c": 0, "d": 0}

CASES = [
    # name, keep, keep_days, leechers, pruned
    ("the newest two of a week's releases", 2, 7, NONE, ["c", "d"]),
    ("a week keeps the young ones beyond the newest", 1, 7, NONE, ["c", "d"]),
    ("no age kept: the newest only", 1, 0, NONE, ["b", "c", "d"]),
    ("the release just replaced keeps its leechers", 1, 0, {**NONE, "b": 3}, ["c", "d"]),
    ("an old release keeps its leechers", 2, 7, {**NONE, "d": 1}, ["c"]),
    ("a tracker that did not answer prunes nothing it was asked about", 1, 0, {**NONE, "c": None}, ["b", "d"]),
    ("a count never asked for keeps the release", 1, 0, {}, []),
    ("a keep larger than the releases", 9, 0, NONE, []),
]


class PrunePolicy(unittest.TestCase):
    def test_cases(self):
        for name, keep, keep_days, leechers, pruned in CASES:
            with self.subTest(name):
                self.assertEqual(to_prune(RELEASES, keep, keep_days, NOW, leechers), pruned)

    def test_order_of_the_list_does_not_matter(self):
        self.assertEqual(to_prune(list(reversed(RELEASES)), 1, 0, NOW, NONE), ["b", "c", "d"])

    def test_only_the_releases_the_counts_decide_are_asked_about(self):
        self.assertEqual(needs_leechers(RELEASES, 2, 7, NOW), ["c", "d"])


if __name__ == "__main__":
    unittest.main()
