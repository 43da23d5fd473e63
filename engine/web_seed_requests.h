// How much a web seed is asked for at once. libtorrent 2.0 asks a web seed
// for at least 1 MiB and a piece, and fills such a range around the rarest
// piece with its neighbours, whatever their rarity: with 256 KiB pieces three
// of every four pieces the server sent were ones the client's peers may have
// had. One piece a request is the piece the pick chose.
#pragma once

#include <memory>

#include <libtorrent/fwd.hpp>

// The blocks a web-seed connection asks for at once. Through a proxy, 64 MiB
// in whole pieces: a proxy may close every connection without saying so
// (tinyproxy does), and the library then opens the next one at its next
// second's tick, so each range costs about a second; behind a proxy the web
// seed carries the download anyway, as peers go through it too.
int WebSeedRequestBlocks(int pieceLength, bool throughProxy);

// Whether the session sends web seeds through its proxy.
bool WebSeedsThroughProxy(const lt::session& session);

// The torrent plug-in that puts one piece a request into force on every
// web-seed connection of the torrent. It speaks nothing on the wire and
// leaves BitTorrent peers alone.
std::shared_ptr<lt::torrent_plugin> MakeWebSeedRequestsPlugin(int blocks);
