// Decks from a small JSON description (format in hostsim/README.md), for tests and for the host
// program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "hostsim/host.h"

namespace hostsim {

struct DeckError {
  std::string message;
};

// Builds one presentation from the description and makes it the active one. On failure nothing
// of the deck is left behind except an empty presentation when the failure came after it was
// made; the message says where ("slides[1].shapes[0].fill: ...").
std::expected<Presentation*, DeckError> load_deck(Host& host, std::string_view json_text);
std::expected<Presentation*, DeckError> load_deck_file(Host& host,
                                                       const std::filesystem::path& path);

// The deck as text: one line per slide and per shape with its box, kind and text.
std::string describe_deck(const Presentation& presentation);

}  // namespace hostsim
