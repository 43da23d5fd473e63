// The .torrent decides what code the program runs: it is used only with a good
// minisign signature from the product's key.
#pragma once

#include <span>
#include <string_view>

// True when minisigText (a .minisig file: prehashed "ED" or legacy "Ed") is a
// good signature of torrentBytes by the key publicKeyBase64 (the second line of
// a minisign .pub file), its trusted comment included. An empty or malformed
// key refuses everything.
bool VerifyMetainfoSignature(std::span<const char> torrentBytes, std::string_view minisigText,
                             std::string_view publicKeyBase64);
// The same with the key compiled into the program.
bool VerifyMetainfoSignature(std::span<const char> torrentBytes, std::string_view minisigText);
