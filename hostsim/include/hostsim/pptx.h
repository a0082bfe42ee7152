// The presentation program's saved decks: Office Open XML presentations (.pptx), written and
// opened.
//
// Writing gives exact bytes: the XML is written by hand, the zip holds its entries in a stable
// order with Deflate level 6 and fixed dates, so saving the same deck twice gives the same file.
// A deck opened from a file keeps the parts the model does not hold (masters, layouts, notes,
// document properties, media, anything unknown) and writes them back byte for byte; the theme
// and the presentation part keep their bytes except where the model changed them.
//
// Opening is outside input: part names resolve only inside the package, external relationships
// are never followed, and sizes, counts and XML depth are bounded (see pptx_package.h).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "hostsim/host.h"
#include "hostsim/model.h"

namespace hostsim::pptx {

struct Error {
  std::string message;
};

// The deck's file bytes.
std::expected<std::string, Error> write(const Presentation& presentation);
// Writes the deck to a file (through a temporary file beside it, renamed into place).
std::expected<void, Error> save_file(const Presentation& presentation,
                                     const std::filesystem::path& path);

// Reads a deck into a presentation of its own (not yet the Host's); its name and full name are
// left to the caller.
std::expected<std::shared_ptr<Presentation>, Error> read(std::string_view bytes);

// Opens a file as the program does: the presentation becomes the Host's active one, named after
// the file. A file that cannot be read is refused with the program's text
// "PowerPoint can't read <path>." (the reason follows in `detail` for logs and tests).
struct OpenError {
  std::string message;
  std::string detail;
};
std::expected<Presentation*, OpenError> open_file(Host& host, const std::filesystem::path& path);
// The same without the Host: the presentation named after the file.
std::expected<std::shared_ptr<Presentation>, OpenError> read_file(
    const std::filesystem::path& path);

// The program's refusal text for a file it cannot read.
std::string cannot_read(const std::filesystem::path& path);

// The folder part of a full name ("C:\\Decks\\A.pptx" -> "C:\\Decks", "/d/A.pptx" -> "/d"),
// "" when it has none: what Presentation.Path answers.
std::string folder_of(std::string_view full_name);

}  // namespace hostsim::pptx
