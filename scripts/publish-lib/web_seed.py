"""Range requests on a web seed, each answer hashed against the .torrent's pieces."""

import hashlib
import random
import urllib.error
import urllib.request

TIMEOUT_SECONDS = 30


def pieces_to_check(count, all_pieces, others=2):
    """The first piece, the last, and a few others at random; or all."""
    if all_pieces or count <= others + 2:
        return list(range(count))
    return sorted({0, count - 1, *random.sample(range(1, count - 1), others)})


def _fetch_range(url, first, last):
    request = urllib.request.Request(url, headers={"Range": "bytes=%d-%d" % (first, last)})
    return urllib.request.urlopen(request, timeout=TIMEOUT_SECONDS)


def fault(url, info, all_pieces):
    """Why the web seed at url fails a client of the torrent `info`; None when it serves it."""
    offsets = [piece * info.piece_length() for piece in range(info.num_pieces())]
    checked = pieces_to_check(info.num_pieces(), all_pieces)
    # Runs of adjacent pieces go in one request.
    runs = []
    for piece in checked:
        if runs and runs[-1][-1] == piece - 1:
            runs[-1].append(piece)
        else:
            runs.append([piece])
    try:
        for run in runs:
            first = offsets[run[0]]
            last = offsets[run[-1]] + info.piece_size(run[-1]) - 1
            with _fetch_range(url, first, last) as answer:
                if answer.status != 206:
                    return "answers a Range request with %d, not 206" % answer.status
                for piece in run:
                    data = answer.read(info.piece_size(piece))
                    if hashlib.sha1(data).digest() != bytes(info.hash_for_piece(piece)):
                        return "piece %d does not match the .torrent" % piece
    except urllib.error.HTTPError as error:
        return "answers %d" % error.code
    except OSError as error:
        return str(error)
    return None
