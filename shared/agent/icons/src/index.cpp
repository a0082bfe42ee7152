// Decoding the icon index, and the index the program carries.
#include "agent/icons/index.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvella::agent {

namespace detail {
// The size travels with the text, so reading it does not depend on a terminating zero.
extern const char builtin_icons_text[];
extern const std::size_t builtin_icons_size;
}  // namespace detail

namespace {

// A key's position is the field number handed to the callbacks: 0 is `grid`, 1 is `icons`. The
// same holds for `icon_keys` and the switch in `read_icon_field`, so reordering either list means
// changing its callback too.
constexpr std::array<std::string_view, 2> index_keys{"grid", "icons"};
constexpr std::array<std::string_view, 8> icon_keys{"name",  "categories", "tags", "regular",
                                                    "light", "bold",       "fill", "duotone"};

json::Result<void> read_text(json::Reader& reader, std::string& text) {
  auto read = reader.read_string();
  if (!read) return std::unexpected(read.error());
  text = std::move(*read);
  return {};
}

// Goes on counting past the second path, skipping the extra values, so that the error gives the
// real length: an array of three is reported as 3, an empty one as 0.
json::Result<void> read_duotone(json::Reader& reader, DuotonePaths& paths) {
  if (auto begun = reader.begin_array("a pair of paths"); !begun) return begun;
  std::size_t count = 0;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (count < 2) {
      if (auto read = read_text(reader, count == 0 ? paths.back : paths.front); !read) return read;
    } else if (auto skipped = reader.skip_value(); !skipped) {
      return skipped;
    }
    ++count;
  }
  if (count != 2) return std::unexpected(reader.invalid_length(count, "2 paths, back and front"));
  return {};
}

json::Result<void> read_icon_field(json::Reader& reader, Icon& icon, std::size_t field) {
  switch (field) {
    case 0:
      return read_text(reader, icon.name);
    case 1:
      return reader.read_strings(icon.categories);
    case 2:
      return reader.read_strings(icon.tags);
    case 3:
      return read_text(reader, icon.regular);
    case 4:
      return read_text(reader, icon.light);
    case 5:
      return read_text(reader, icon.bold);
    case 6:
      return read_text(reader, icon.fill);
    // Field 7, `duotone`, the one key whose value is a pair of paths.
    default:
      return read_duotone(reader, icon.duotone);
  }
}

json::Result<Icon> read_icon(json::Reader& reader) {
  // Only the object form: the index is written with named keys, never as positional arrays.
  auto token = reader.peek();
  // Peeking leaves the token in place, so `read_record` still finds the start of the object.
  if (!token) return std::unexpected(token.error());
  if (*token != json::Token::object) return std::unexpected(reader.invalid_type("struct Icon"));
  Icon icon;
  auto read =
      json::read_record(reader, {"Icon", icon_keys, icon_keys.size()},
                        [&](std::size_t field) { return read_icon_field(reader, icon, field); });
  if (!read) return std::unexpected(read.error());
  return icon;
}

// Icons are appended in the order of the text, which lookups rely on. The first bad icon ends the
// whole read; an empty array is accepted and gives no icons.
json::Result<void> read_icons(json::Reader& reader, std::vector<Icon>& icons) {
  if (auto begun = reader.begin_array(); !begun) return begun;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto icon = read_icon(reader);
    if (!icon) return std::unexpected(icon.error());
    icons.push_back(std::move(*icon));
  }
}

}  // namespace

json::Result<IconIndex> load_icon_index(std::string_view text) {
  json::Reader reader(text);
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != json::Token::object) {
    return std::unexpected(reader.invalid_type("struct IconIndex"));
  }
  IconIndex index;
  auto read = json::read_record(reader, {"IconIndex", index_keys, index_keys.size()},
                                [&](std::size_t field) -> json::Result<void> {
                                  if (field == 0) {
                                    auto grid = reader.read_u32();
                                    if (!grid) return std::unexpected(grid.error());
                                    index.grid = *grid;
                                    return {};
                                  }
                                  return read_icons(reader, index.icons);
                                });
  // Errors leave before `index` is returned, so a caller never gets a half-filled one. The strings
  // in it are its own.
  if (!read) return std::unexpected(read.error());
  if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
  return index;
}

std::string_view builtin_icon_text() {
  return {detail::builtin_icons_text, detail::builtin_icons_size};
}

const IconIndex& icon_index() {
  static std::once_flag once;
  static const IconIndex* index = nullptr;
  // Callers that arrive during the decoding wait here, and `call_once` makes the finished pointer
  // visible to them, so a plain pointer is enough. A failed decoding aborts, which means `index`
  // is never null at the return below.
  std::call_once(once, [] {
    auto loaded = load_icon_index(builtin_icon_text());
    if (!loaded) {
      // The text is part of the build: nothing may go on with a partial index.
      std::fprintf(stderr, "icons/phosphor.json is made by scripts/icons.py: %s\n",
                   loaded.error().text().c_str());
      // `abort` need not flush open streams, so the message is pushed out first.
      std::fflush(stderr);
      std::abort();
    }
    // Kept until the process ends: threads may still read it while static objects are destroyed.
    index = new IconIndex(std::move(*loaded));
  });
  return *index;
}

// The views are valid only while `icon` stays alive, unmoved and unchanged, so a temporary icon
// must not be passed.
std::vector<std::string_view> icon_paths(const Icon& icon, IconStyle style) {
  switch (style) {
    case IconStyle::regular:
      return {icon.regular};
    case IconStyle::light:
      return {icon.light};
    case IconStyle::bold:
      return {icon.bold};
    case IconStyle::fill:
      return {icon.fill};
    case IconStyle::duotone:
      break;
  }
  // Both layers are returned even when the back one is empty, so for duotone the outline is at
  // position 1 in every case.
  return {icon.duotone.back, icon.duotone.front};
}

}  // namespace corvella::agent
