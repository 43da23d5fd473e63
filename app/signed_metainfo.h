// The downloaded .torrent decides what code the program runs, so it is used
// only with a good signature from the product's key.
#pragma once

#include <string>

// Fetches "<torrentAddress>.minisig" and checks the .torrent already fetched
// to torrentPath against it. A missing or bad signature is a failed fetch.
bool FetchAndVerifySignature(const std::wstring& torrentAddress, const std::wstring& torrentPath);
