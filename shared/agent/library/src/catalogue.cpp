// Decoding library.json, reading the design guide's component table, and the catalogue the
// program carries.
#include "agent/library/catalogue.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "agent/tools/reference_docs.h"

namespace corvella::agent {

namespace detail {
// `name` ends with a zero byte, since it is read as a C string; the picture bytes may contain
// zeros, so their length is stored beside them.
struct BuiltinPreview {
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
};
extern const char builtin_library_json[];
extern const std::size_t builtin_library_json_size;
// The entries must be in ascending byte order of `name`, because `builtin_preview` finds them by
// binary search.
extern const BuiltinPreview builtin_previews[];
extern const std::size_t builtin_preview_count;
}  // namespace detail

namespace {

using json::Value;

// The Unicode white space characters, as UTF-8 sequences, that trimming and word splitting skip.
std::size_t catalogue_space_at(std::string_view text, std::size_t at) {
  // Returns how many bytes the white space at `at` takes, or 0 when another character starts
  // there. `at` must be less than `text.size()`. The cast matters where plain `char` is signed,
  // since bytes from 0x80 up would otherwise compare as negative.
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == ' ' || (byte >= 0x09 && byte <= 0x0d)) return 1;
  const std::string_view rest = text.substr(at);
  static constexpr std::string_view wide[] = {"\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80",
                                              "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                                              "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (std::string_view space : wide)
    if (rest.starts_with(space)) return space.size();
  // U+2000 to U+200A
  if (rest.size() >= 3 && rest[0] == '\xe2' && rest[1] == '\x80' &&
      static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8a)
    return 3;
  return 0;
}

// The length of the white space that ends `text` (0 when none).
std::size_t catalogue_space_before_end(std::string_view text) {
  // A space sequence takes one to three bytes, so the last one, two and three bytes are tried in
  // turn. The length must match exactly, so that the sequence found ends where the text ends.
  for (std::size_t length = 1; length <= std::min<std::size_t>(3, text.size()); ++length) {
    const std::size_t at = text.size() - length;
    if (catalogue_space_at(text, at) == length) return length;
  }
  return 0;
}

// Returns a view into the same bytes, so the result lives only as long as the text it was cut
// from. Text of nothing but white space gives an empty view.
std::string_view catalogue_trim(std::string_view text) {
  while (!text.empty())
    if (const std::size_t n = catalogue_space_at(text, 0))
      text.remove_prefix(n);
    else
      break;
  while (!text.empty())
    if (const std::size_t n = catalogue_space_before_end(text))
      text.remove_suffix(n);
    else
      break;
  return text;
}

// Succeeds only when the whole word is a number that fits 64 bits. `from_chars` takes no plus
// sign, so one is removed first; "+" alone, "-3", "7x" and an overflowing number all give none.
std::optional<std::uint64_t> read_unsigned_word(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each decoding level puts its own place in front of the message, so an error deep in the text
// reads from the outside in: "component `kpis`: look 2: size 1: ...".
json::Error at_record(json::Error error, std::string_view where) {
  error.message = std::string(where) + ": " + error.message;
  return error;
}

// The members of a record, with the keys the format names; others are ignored.
json::Result<const Value*> member(const Value& record, std::string_view key, bool required) {
  // There are three outcomes: an error for a missing required key, a null pointer for a missing
  // optional one, and otherwise a pointer to the value. The pointer refers into `record`, so it
  // must not outlive the parsed text. `record` must be an object, which the decode functions check
  // before they ask for members.
  const auto found = record.find(key);
  if (found == record.end()) {
    if (required) return std::unexpected(json::errors::missing_field(key));
    return nullptr;
  }
  return &*found;
}

// A missing `count` and a null one mean the same, no count. Any other value must be an unsigned
// integer, so -1, 2.5 and "2" fail.
json::Result<std::optional<std::uint64_t>> optional_count(const Value& record) {
  auto found = member(record, "count", false);
  if (!found) return std::unexpected(found.error());
  if (!*found || (*found)->is_null()) return std::optional<std::uint64_t>();
  if (!(*found)->is_number_unsigned())
    return std::unexpected(json::errors::invalid_type(**found, "u64"));
  return std::optional<std::uint64_t>((*found)->get<std::uint64_t>());
}

json::Result<std::string> string_member(const Value& record, std::string_view key) {
  auto found = member(record, key, true);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_string())
    return std::unexpected(json::errors::invalid_type(**found, "a string"));
  return (*found)->get<std::string>();
}

// One element that is not a string fails the whole list; an empty list is accepted.
json::Result<std::vector<std::string>> strings_member(const Value& record, std::string_view key) {
  auto found = member(record, key, true);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_array())
    return std::unexpected(json::errors::invalid_type(**found, "a sequence"));
  std::vector<std::string> out;
  for (const Value& element : **found) {
    if (!element.is_string())
      return std::unexpected(json::errors::invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Checks only that the value is an array; the caller decodes the elements, so that it can name the
// position of one that fails.
json::Result<const Value*> array_member(const Value& record, std::string_view key) {
  auto found = member(record, key, true);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_array())
    return std::unexpected(json::errors::invalid_type(**found, "a sequence"));
  return *found;
}

// Members are checked in a fixed order, count, preview, inputs, and the first failure is the one
// reported. The preview's name is only stored here; whether a picture of that name exists is
// settled when the components are built.
json::Result<CatalogueRecord::Size> decode_size(const Value& record) {
  if (!record.is_object()) return std::unexpected(json::errors::invalid_type(record, "a map"));
  CatalogueRecord::Size size;
  auto count = optional_count(record);
  if (!count) return std::unexpected(count.error());
  size.count = *count;
  auto preview = string_member(record, "preview");
  if (!preview) return std::unexpected(preview.error());
  size.preview = std::move(*preview);
  auto inputs = member(record, "inputs", true);
  if (!inputs) return std::unexpected(inputs.error());
  if (!(*inputs)->is_object())
    return std::unexpected(json::errors::invalid_type(**inputs, "a map"));
  // The arguments are copied because the parsed text is read through a const reference and is gone
  // once decoding returns.
  size.inputs = **inputs;
  return size;
}

// `kind` may be missing or null, both meaning a plain look, while `sizes` must be present as an
// array.
json::Result<CatalogueRecord::Look> decode_look(const Value& record) {
  if (!record.is_object()) return std::unexpected(json::errors::invalid_type(record, "a map"));
  CatalogueRecord::Look look;
  auto kind = member(record, "kind", false);
  if (!kind) return std::unexpected(kind.error());
  if (*kind && !(*kind)->is_null()) {
    if (!(*kind)->is_string())
      return std::unexpected(json::errors::invalid_type(**kind, "a string"));
    look.kind = (*kind)->get<std::string>();
  }
  auto count = optional_count(record);
  if (!count) return std::unexpected(count.error());
  look.count = *count;
  auto sizes = array_member(record, "sizes");
  if (!sizes) return std::unexpected(sizes.error());
  for (std::size_t i = 0; i < (*sizes)->size(); ++i) {
    auto size = decode_size((**sizes)[i]);
    // Positions in messages count from one, so the element at index 0 is "size 1".
    if (!size) return std::unexpected(at_record(size.error(), "size " + std::to_string(i + 1)));
    look.sizes.push_back(std::move(*size));
  }
  return look;
}

// `fields` and `options` must be present as lists of strings even though the finished components
// do not carry them.
json::Result<CatalogueRecord> decode_component(const Value& record) {
  if (!record.is_object()) return std::unexpected(json::errors::invalid_type(record, "a map"));
  CatalogueRecord component;
  auto name = string_member(record, "name");
  if (!name) return std::unexpected(name.error());
  component.name = std::move(*name);
  auto fields = strings_member(record, "fields");
  if (!fields) return std::unexpected(fields.error());
  component.fields = std::move(*fields);
  auto options = strings_member(record, "options");
  if (!options) return std::unexpected(options.error());
  component.options = std::move(*options);
  auto looks = array_member(record, "looks");
  if (!looks) return std::unexpected(looks.error());
  for (std::size_t i = 0; i < (*looks)->size(); ++i) {
    auto look = decode_look((**looks)[i]);
    if (!look) return std::unexpected(at_record(look.error(), "look " + std::to_string(i + 1)));
    component.looks.push_back(std::move(*look));
  }
  return component;
}

}  // namespace

// The first bad record ends decoding, and the records decoded before it are discarded with it.
// Refusing duplicate keys in the parser spares the member lookups from having to choose between
// two values.
json::Result<std::vector<CatalogueRecord>> decode_library_records(std::string_view text) {
  auto parsed = json::parse(text, {.duplicates = json::Duplicates::refuse});
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array())
    return std::unexpected(json::errors::invalid_type(*parsed, "a sequence"));
  std::vector<CatalogueRecord> components;
  for (const Value& record : *parsed) {
    auto component = decode_component(record);
    if (!component) {
      // A record is named in the message if its name can be read, and numbered otherwise. The
      // `contains` test must come before `record["name"]`, because indexing a const object with a
      // missing key is undefined. Since every earlier record was added to `components`, its size
      // plus one is this record's position.
      const std::string where =
          record.is_object() && record.contains("name") && record["name"].is_string()
              ? "component `" + record["name"].get<std::string>() + "`"
              : "component " + std::to_string(components.size() + 1);
      return std::unexpected(at_record(component.error(), where));
    }
    components.push_back(std::move(*component));
  }
  return components;
}

// For "| `kpis` | 2-8 key figures |" the outer bars go first, the rest splits at the inner bar,
// and trimming leaves "`kpis`" and "2-8 key figures". Cells after the second are ignored. Prose
// without a bar gives a single cell and so no row.
std::optional<std::pair<std::string, std::string>> component_table_row(std::string_view line) {
  line = catalogue_trim(line);
  while (line.starts_with('|'))
    line.remove_prefix(1);
  while (line.ends_with('|'))
    line.remove_suffix(1);
  std::vector<std::string_view> cells;
  while (true) {
    const auto bar = line.find('|');
    cells.push_back(catalogue_trim(line.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  if (cells.size() < 2) return std::nullopt;
  const std::string_view first = cells[0];
  // The length test keeps a lone backtick, which is both first and last character, from passing as
  // a quoted name and making `size() - 2` wrap around.
  if (first.size() < 2 || first.front() != '`' || first.back() != '`') return std::nullopt;
  return std::pair{std::string(first.substr(1, first.size() - 2)), std::string(cells[1])};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> description_count_range(
    std::string_view description) {
  description = catalogue_trim(description);
  if (description.empty()) return std::nullopt;
  std::size_t end = 0;
  // The word ends at the first white space of any kind the trimming knows, or at the end of the
  // text.
  while (end < description.size() && catalogue_space_at(description, end) == 0)
    ++end;
  const std::string_view word = description.substr(0, end);
  // The split is at the first dash: "2-8" gives "2" and "8", while "2-3-4" leaves "3-4" for the
  // upper number, which does not read as one, so there is no range.
  const auto dash = word.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto low = read_unsigned_word(word.substr(0, dash));
  const auto high = read_unsigned_word(word.substr(dash + 1));
  if (!low || !high) return std::nullopt;
  return std::pair{*low, *high};
}

// The length is passed explicitly, so the text is not scanned for a terminating zero.
std::string_view builtin_library_text() {
  return {detail::builtin_library_json, detail::builtin_library_json_size};
}

std::span<const unsigned char> builtin_preview(std::string_view file_name) {
  const auto* begin = detail::builtin_previews;
  const auto* end = begin + detail::builtin_preview_count;
  // `lower_bound` gives the first entry whose name is not less than the wanted one. That can be
  // the end or a different name, so both are tested before the entry is used, the end first
  // because it must not be dereferenced.
  const auto* found = std::lower_bound(begin, end, file_name, [](const auto& entry, auto name) {
    return std::string_view(entry.name) < name;
  });
  if (found == end || std::string_view(found->name) != file_name) return {};
  return {found->bytes, found->size};
}

std::vector<std::string_view> builtin_preview_names() {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < detail::builtin_preview_count; ++i)
    names.emplace_back(detail::builtin_previews[i].name);
  return names;
}

// Only the first document named "design" is used. Without one the guide stays empty, and every
// component then has an empty description and no count range.
std::vector<LibraryComponent> load_library_catalogue() {
  auto records = decode_library_records(builtin_library_text());
  if (!records) {
    // The text is part of the build: nothing may go on with a partial catalogue.
    std::fprintf(stderr, "library.json: %s\n", records.error().text().c_str());
    // `abort` need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
  }
  std::string_view guide;
  for (const ReferenceDoc& doc : reference_docs())
    if (doc.name == "design") {
      guide = doc.text;
      break;
    }
  return library_components_from(std::move(*records), guide);
}

// Takes the records by value so that names, kinds and arguments can be moved out of them instead
// of copied.
std::vector<LibraryComponent> library_components_from(std::vector<CatalogueRecord> records,
                                                      std::string_view guide) {
  std::vector<std::pair<std::string, std::string>> rows;
  while (!guide.empty()) {
    const auto line_end = guide.find('\n');
    std::string_view line = guide.substr(0, line_end);
    if (line.ends_with('\r') && line_end != std::string_view::npos) line.remove_suffix(1);
    // After the last line the rest becomes empty, which ends the loop; without this case,
    // `line_end + 1` would wrap to 0 and the same line would be read forever.
    guide = line_end == std::string_view::npos ? std::string_view() : guide.substr(line_end + 1);
    // Any line of the guide with the right form counts as a row, whichever table it stands in.
    if (auto row = component_table_row(line)) rows.push_back(std::move(*row));
  }
  std::vector<LibraryComponent> components;
  components.reserve(records.size());
  for (CatalogueRecord& record : records) {
    LibraryComponent component;
    component.name = std::move(record.name);
    // The lookup compares with `component.name`, because `record.name` has already been moved
    // from. Names must match exactly, case included, and the first matching row wins.
    const auto row =
        std::ranges::find_if(rows, [&](const auto& r) { return r.first == component.name; });
    if (row != rows.end()) component.description = row->second;
    component.count_range = description_count_range(component.description);
    for (CatalogueRecord::Look& record_look : record.looks) {
      // The braces follow the declaration order of `LibraryLook`: count, sizes, kind. Changing the
      // order of its members means changing this line too.
      LibraryLook look{record_look.count, {}, std::move(record_look.kind)};
      // A stored name without a built-in picture gives an empty preview and does not stop the
      // build of the list.
      for (CatalogueRecord::Size& record_size : record_look.sizes)
        look.sizes.push_back({record_size.count, std::move(record_size.inputs),
                              builtin_preview(record_size.preview)});
      component.looks.push_back(std::move(look));
    }
    components.push_back(std::move(component));
  }
  return components;
}

// `call_once` makes concurrent first callers wait until the list is complete, so none sees the
// null pointer. The reference returned stays valid for the rest of the process.
const std::vector<LibraryComponent>& library_components() {
  static std::once_flag once;
  static const std::vector<LibraryComponent>* components = nullptr;
  // Kept until the process ends: threads may still read it while static objects are destroyed.
  std::call_once(once,
                 [] { components = new std::vector<LibraryComponent>(load_library_catalogue()); });
  return *components;
}

}  // namespace corvella::agent
