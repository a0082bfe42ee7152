// The slide library's catalogue: 20 components, each with its looks, each look with its sizes
// (samples at one item count), each size with its preview picture and the sample arguments its
// call code is made from.
//
// The program carries the catalogue as `library.json` (written by make_library_json.py) and the
// 249 pictures of `previews/`. `library_components()` decodes it on first use, from whichever
// thread asks first (the others wait), and hands every caller the same list afterwards; nothing
// changes it, so it is read without locks. A component's description and item-count range come
// from the design guide's component table, so that the library and the agents' guide describe a
// component in the same words:
//
//   const LibraryComponent& kpis = library_components()[6];
//   kpis.count_range;  // (2, 8), from "2-8 key figures, each with an icon"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace corvella::agent {

struct LibrarySize {
  std::optional<std::uint64_t> count;  // none for the only sample of a look without counts
  json::Value inputs;                  // an object: argument name to value, in written order
  // The PNG bytes of the size's preview, pointing into the program's built-in data; empty when
  // no built-in picture has the stored name.
  std::span<const unsigned char> preview;
};

struct LibraryLook {
  std::optional<std::uint64_t> count;  // the count shown by default
  std::vector<LibrarySize> sizes;      // in ascending count
  std::optional<std::string> kind;     // the drawing function's `kind`; none for a plain look
};

struct LibraryComponent {
  // (fewest, most), read from the first word of the description ("2-8 key figures ...").
  std::optional<std::pair<std::uint64_t, std::uint64_t>> count_range;
  std::string name;
  std::string description;  // the design guide's row text; empty without a row
  std::vector<LibraryLook> looks;
};

// A component record as `library.json` stores it; `fields` and `options` are checked, not kept.
struct CatalogueRecord {
  std::string name;
  std::vector<std::string> fields;
  std::vector<std::string> options;
  struct Size {
    std::optional<std::uint64_t> count;
    std::string preview;
    json::Value inputs;
  };
  struct Look {
    std::optional<std::string> kind;
    std::optional<std::uint64_t> count;
    std::vector<Size> sizes;
  };
  std::vector<Look> looks;
};

// Decodes a catalogue text. A key given twice, a missing required key or a value of another type
// fails the whole text; keys the format does not name are ignored.
json::Result<std::vector<CatalogueRecord>> decode_library_records(std::string_view text);

// The catalogue the program carries, decoded once (see above).
const std::vector<LibraryComponent>& library_components();
// Builds that list: the decoded `library.json`, the design guide's rows and the built-in
// pictures. A text that does not decode stops the process with "library.json" and the error.
std::vector<LibraryComponent> load_library_catalogue();
// The list that decoded records and a design guide's text make: descriptions from the guide's
// first row of each name (lines end at line feeds, a carriage return before one dropped), pictures
// found by the stored names.
std::vector<LibraryComponent> library_components_from(std::vector<CatalogueRecord> records,
                                                      std::string_view guide);

// One line of the design guide's component table: ("kpis", "2-8 key figures, each with an icon")
// for "| `kpis` | 2-8 key figures, each with an icon |"; nothing for header, separator or prose.
std::optional<std::pair<std::string, std::string>> component_table_row(std::string_view line);
// The range that a description's first word gives ("2-7" gives (2, 7); "+2-7" too); none when
// that word is not two unsigned numbers joined by "-".
std::optional<std::pair<std::uint64_t, std::uint64_t>> description_count_range(
    std::string_view description);

// The embedded text of library.json, and the built-in picture of that file name (empty when none).
std::string_view builtin_library_text();
std::span<const unsigned char> builtin_preview(std::string_view file_name);
// Every built-in picture's file name, in name order.
std::vector<std::string_view> builtin_preview_names();

}  // namespace corvella::agent
