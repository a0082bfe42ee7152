// The zip container and the element tree of the saved decks (see pptx_package.h).
#include "pptx_package.h"

#include <cstring>
#include <memory>

#include <expat.h>
#include <zip.h>

#include <fmt/format.h>

namespace hostsim::pptx_detail {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_xHHHH_" at `i`.
bool escaped_at(std::string_view text, std::size_t i) {
  // A match spans seven characters, as in "_x000D_": '_', a lowercase 'x', four hex digits, '_'.
  // The length test comes first so that the fixed offsets up to `i + 6` stay inside the text.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') {
    return false;
  }
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!is_hex(text[k])) return false;
  }
  return true;
}

// The length of the valid UTF-8 sequence at `i`, 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Plain char may be signed, so bytes are compared as unsigned; otherwise those from 0x80 up
  // would be negative and pass the ASCII test.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text counts as invalid, which also keeps the reads below
  // in range.
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  }
  if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;                       // overlong
  if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;                      // surrogates
  if (n == 3 && c == 0xEF && b(i + 1) == 0xBF && b(i + 2) >= 0xBE) return 0;  // U+FFFE/F
  if (n == 4 && c == 0xF0 && b(i + 1) < 0x90) return 0;
  // F4 90 would begin U+110000, past the last code point, U+10FFFF.
  if (n == 4 && c == 0xF4 && b(i + 1) >= 0x90) return 0;
  return n;
}

}  // namespace

// Appends to `out` and leaves what it already holds. The double quote is escaped too, so the
// result fits both element content and a double-quoted attribute; a single quote passes as it is.
// Control characters other than tab and newline take the _xHHHH_ form, so a carriage return
// becomes "_x000D_".
void escape(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    auto u = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '_' && escaped_at(text, i)) {
      // Text that merely looks like an escape has its first '_' escaped: "_x0041_" is written
      // "_x005F_x0041_". unescape_control turns the first seven characters back into '_' and
      // copies "x0041_" as it stands, so the text survives the round trip.
      out += "_x005F_";
    } else if (u < 0x20 && c != '\t' && c != '\n') {
      out += fmt::format("_x{:04X}_", u);
    } else if (u >= 0x80) {
      std::size_t n = utf8_length(text, i);
      // Only one byte is given up per replacement character, so reading resumes at the next byte.
      // The three bytes of U+FFFE, which utf8_length refuses, therefore become three U+FFFD.
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      out += c;
    }
    ++i;
  }
}

// Scans the one start tag whose '<' is at `begin`, without decoding anything: values keep their
// entities as written. Names and values are views into `xml`, so they hold only as long as that
// text does; each entry also carries the offset of its value. `name_end`, when given, receives the
// offset just past the tag name, even for a tag without attributes.
std::vector<RawAttribute> raw_attributes(std::string_view xml, std::size_t begin,
                                         std::size_t* name_end) {
  std::vector<RawAttribute> out;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t i = begin + 1;
  while (i < xml.size() && !space(xml[i]) && xml[i] != '>' && xml[i] != '/')
    ++i;
  if (name_end != nullptr) *name_end = i;
  while (i < xml.size()) {
    while (i < xml.size() && space(xml[i]))
      ++i;
    if (i >= xml.size() || xml[i] == '>' || xml[i] == '/') break;
    std::size_t name_at = i;
    while (i < xml.size() && !space(xml[i]) && xml[i] != '=')
      ++i;
    std::string_view name = xml.substr(name_at, i - name_at);
    while (i < xml.size() && (space(xml[i]) || xml[i] == '='))
      ++i;
    if (i >= xml.size()) break;
    char quote = xml[i];
    // The value runs to the next quote of the same kind, so a '>' or '/' inside it does not end
    // the tag. A value that is never closed ends the scan with the attributes found so far.
    std::size_t close = xml.find(quote, i + 1);
    if (close == std::string_view::npos) break;
    out.push_back({name, xml.substr(i + 1, close - i - 1), i + 1, quote});
    i = close + 1;
  }
  return out;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // A NUL would pass utf8_length as a one-byte sequence, so it is refused here. Empty text is
    // valid.
    if (text[i] == '\0') return false;
    std::size_t n = utf8_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Undoes the _xHHHH_ form that escape writes. XML entities are not touched; expat has already
// resolved those in parsed text.
std::string unescape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (escaped_at(text, i)) {
      unsigned value = 0;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        char h = text[k];
        // Digits sort before letters, and `| 0x20` folds a letter to lower case: 'F' gives 'f' -
        // 'a' + 10 = 15. "005F" thus adds up to 5 * 16 + 15 = 95, which is '_'.
        value = value * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      // Only ASCII values are decoded. Anything larger keeps its written form: its '_' is copied
      // and the scan goes on with the next character.
      if (value < 0x80) {
        out += static_cast<char>(value);
        i += 7;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// ---- zip ----

namespace {

// Pairs the init and fini calls libzip requires, so that early returns release the error too.
// text() copies the message, since libzip's string belongs to the error object.
struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

// Accepts relative, '/'-separated names. A leading '/', a backslash, a NUL, a ':' (as in a drive
// letter) and "." or ".." segments are refused.
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view segment =
        name.substr(start, slash == std::string_view::npos ? name.size() - start : slash - start);
    if (segment == "." || segment == "..") return false;
    // An empty segment is refused only when a slash follows it: "a//b" fails at its second
    // segment, while the empty rest after the slash in "a/" passes.
    if (segment.empty() && slash != std::string_view::npos) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Folds ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
// unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Builds the archive in a growing memory buffer and reads it back as one string. libzip is handed
// pointers to the entries' data rather than copies and reads them in zip_close, so `entries` must
// stay unchanged until then.
std::expected<std::string, std::string> zip_entries(const std::vector<ZipEntry>& entries) {
  ZipError error;
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error.error);
  if (buffer == nullptr) return std::unexpected(error.text());
  // The opened archive takes over one reference to the source and drops it in zip_close. This
  // extra one, released by `keep`, leaves the written bytes there to be read afterwards.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error.error);
  if (archive == nullptr) return std::unexpected(error.text());
  for (const auto& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    zip_int64_t index =
        data == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns `data` only once zip_file_add has succeeded; until then it has to be
      // freed here.
      if (data != nullptr) zip_source_free(data);
      // The message belongs to the archive, so it is copied before zip_discard frees it.
      std::string text = zip_strerror(archive);
      zip_discard(archive);
      return std::unexpected(text);
    }
    auto i = static_cast<zip_uint64_t>(index);
    // 1980-01-01 00:00:00, the first date the format can hold.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(archive, i, 0, (1 << 5) | 1, 0) != 0) {
      std::string text = zip_strerror(archive);
      zip_discard(archive);
      return std::unexpected(text);
    }
  }
  // The compression and writing happen here. A failed close leaves the archive open, so it still
  // has to be discarded.
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return std::unexpected(text);
  }
  if (zip_source_open(buffer) != 0) return std::unexpected("cannot read the archive back");
  std::string out;
  char chunk[65536];
  for (;;) {
    zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(buffer);
      return std::unexpected("cannot read the archive back");
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  return out;
}

// Reads every file entry into memory, in archive order, or fails as a whole with a message.
// `bytes` is used in place, not copied. Folder entries are skipped but do count towards
// max_entries.
std::expected<std::vector<ZipEntry>, std::string> unzip_entries(std::string_view bytes) {
  ZipError error;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.error);
  if (source == nullptr) return std::unexpected(error.text());
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error.error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller. After a successful one the archive owns it,
    // and zip_discard frees both.
    zip_source_free(source);
    // The archive reader refuses a central directory naming one entry twice as an existing file.
    if (zip_error_code_zip(&error.error) == ZIP_ER_EXISTS)
      return std::unexpected("duplicate entry");
    return std::unexpected("not a zip archive: " + error.text());
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> closing(archive, zip_discard);
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<zip_uint64_t>(count) > max_entries) {
    return std::unexpected("too many entries");
  }
  std::vector<ZipEntry> entries;
  std::map<std::string, bool> seen;
  std::size_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      return std::unexpected("unreadable entry");
    }
    std::string name = stat.name;
    if (!name.empty() && name.back() == '/') continue;  // a folder
    if (!safe_entry_name(name)) return std::unexpected("unsafe entry name");
    // Names differing only in ASCII case count as duplicates, so "Slide1.xml" and "slide1.XML"
    // cannot both be present.
    if (!seen.emplace(lower(name), true).second) return std::unexpected("duplicate entry");
    // Checked against the declared size before the reserve below allocates it. `total` never
    // exceeds max_inflated here, so the subtraction cannot wrap, as adding the two sizes might.
    if (stat.size > max_inflated - total) return std::unexpected("entries too large");
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    if (file == nullptr) return std::unexpected(std::string("unreadable entry: ") + name);
    // Declared inside the loop, so the file is closed before the archive it belongs to, on early
    // returns too.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_closing(file, zip_fclose);
    ZipEntry entry{name, {}};
    entry.data.reserve(static_cast<std::size_t>(stat.size));
    char chunk[65536];
    for (;;) {
      zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
      if (n < 0) return std::unexpected(std::string("damaged entry: ") + name);
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
      // The limit is checked again on the bytes really inflated, since the declared size need not
      // match them.
      if (total > max_inflated) return std::unexpected("entries too large");
      entry.data.append(chunk, static_cast<std::size_t>(n));
    }
    if (entry.data.size() != stat.size) return std::unexpected("truncated entry: " + name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- XML ----

const std::string* Element::attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The fallback stands only for a missing attribute; one present with an empty value gives the
// empty string.
std::string Element::attr(std::string_view key, std::string_view fallback) const {
  const std::string* v = attribute(key);
  return v ? *v : std::string(fallback);
}

// Finds the first direct child of that name. The pointer leads into `children` and goes stale when
// that vector changes or the tree is destroyed.
const Element* Element::child(std::string_view key) const {
  for (const auto& c : children) {
    if (c.name == key) return &c;
  }
  return nullptr;
}

// Follows first matches down a path such as "p:nvGrpSpPr/p:cNvPr"; an empty path gives the element
// itself, a missing step null. Names in the "{uri}local" form cannot be used here when their URI
// holds a '/', as the path is split there.
const Element* Element::at(std::string_view path) const {
  const Element* e = this;
  while (e != nullptr && !path.empty()) {
    std::size_t slash = path.find('/');
    e = e->child(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return e;
}

namespace {

struct Namespace {
  std::string_view uri;
  std::string_view prefix;
};

// The prefixes are fixed by URI: a deck that binds another prefix to one of these namespaces still
// yields names such as "p:grpSp", which is what lookups compare with.
constexpr Namespace namespaces[] = {
    {"http://schemas.openxmlformats.org/presentationml/2006/main", "p"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", "c"},
    {"http://schemas.openxmlformats.org/package/2006/content-types", "ct"},
    {"http://schemas.openxmlformats.org/package/2006/relationships", "pr"},
};

// expat gives "uri local" (the separator is a space) or "local".
std::string short_name(std::string_view name) {
  std::size_t space = name.find(' ');
  // No separator means no namespace, as with attributes written without a prefix.
  if (space == std::string_view::npos) return std::string(name);
  std::string_view uri = name.substr(0, space);
  std::string_view local = name.substr(space + 1);
  for (const auto& ns : namespaces) {
    if (ns.uri == uri) {
      std::string out;
      out.reserve(ns.prefix.size() + 1 + local.size());
      out.append(ns.prefix).append(1, ':').append(local);
      return out;
    }
  }
  // Other namespaces keep their URI in braces, "{urn:x}y" for local name "y", so equal local names
  // from different namespaces stay distinct.
  return fmt::format("{{{}}}{}", uri, local);
}

struct Parse {
  XML_Parser parser = nullptr;
  // Names as expat spells them, shortened once per part.
  std::map<std::string, std::string, std::less<>> names;
  Element root;
  // The open elements, root first. The pointers stay valid because children are added only to the
  // innermost open element: when its vector grows, the siblings that move are already closed.
  // `start_lengths` runs parallel to it.
  std::vector<Element*> stack;
  std::vector<std::size_t> start_lengths;
  // The caller's own counter, counted down, so several parts can share one budget.
  std::size_t& elements;
  std::string failure;
  bool has_root = false;

  explicit Parse(std::size_t& budget) : elements(budget) {}

  // Keeps the first reason. Expat may still deliver a callback after being stopped, which is why
  // the handlers check `failure` before doing anything.
  void stop(std::string why) {
    if (failure.empty()) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

void on_start(void* data, const char* name, const char** attributes) {
  auto& p = *static_cast<Parse*>(data);
  if (!p.failure.empty()) return;
  if (p.stack.size() >= max_depth) return p.stop("elements nested too deeply");
  if (p.elements == 0) return p.stop("too many elements");
  --p.elements;
  Element* e;
  if (p.stack.empty()) {
    if (p.has_root) return p.stop("more than one root element");
    p.has_root = true;
    e = &p.root;
  } else {
    e = &p.stack.back()->children.emplace_back();
  }
  auto shortened = [&p](const char* raw) -> const std::string& {
    std::string_view key(raw);
    auto it = p.names.find(key);
    // Map nodes do not move on insertion, so the reference returned stays good while later names
    // are added.
    if (it == p.names.end()) it = p.names.emplace(std::string(key), short_name(key)).first;
    return it->second;
  };
  e->name = shortened(name);
  std::size_t count = 0;
  while (attributes[count * 2] != nullptr)
    ++count;
  e->attributes.reserve(count);
  for (const char** a = attributes; a[0] != nullptr; a += 2)
    e->attributes.emplace_back(shortened(a[0]), a[1]);
  // Byte offset of the tag's '<' in the input. Together with `end` it lets a caller cut out the
  // element exactly as written, as the merge code does.
  e->begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(p.parser));
  p.start_lengths.push_back(static_cast<std::size_t>(XML_GetCurrentByteCount(p.parser)));
  p.stack.push_back(e);
}

void on_end(void* data, const char*) {
  auto& p = *static_cast<Parse*>(data);
  if (!p.failure.empty() || p.stack.empty()) return;
  Element* e = p.stack.back();
  auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(p.parser));
  // For an empty-element tag expat reports an end event of zero bytes, so the end follows from the
  // start tag: "<a/>" at 10 ends at 10 + 4 = 14. For "<a>x</a>" at 10 the end tag starts at 14 and
  // has 4 bytes, giving 18.
  e->end = count == 0 ? e->begin + p.start_lengths.back()
                      : static_cast<std::size_t>(XML_GetCurrentByteIndex(p.parser)) + count;
  p.stack.pop_back();
  p.start_lengths.pop_back();
}

void on_text(void* data, const char* text, int length) {
  auto& p = *static_cast<Parse*>(data);
  if (!p.failure.empty() || p.stack.empty()) return;
  // Expat may deliver one stretch of text in several pieces, split at line ends or entities, so it
  // is appended. Text goes to the innermost open element only; a parent does not collect that of
  // its children.
  p.stack.back()->text.append(text, static_cast<std::size_t>(length));
}

void on_doctype(void* data, const char*, const char*, const char*, int) {
  static_cast<Parse*>(data)->stop("document type declarations are not accepted");
}

void on_entity(void* data, const char*, int, const char*, int, const char*, const char*,
               const char*, const char*) {
  static_cast<Parse*>(data)->stop("entity declarations are not accepted");
}

}  // namespace

// Takes one from `elements` per element, and what was used stays used even when the parse fails.
// The whole part goes to expat in one call, so the offsets in the tree count from the start of
// `bytes`.
std::expected<Element, std::string> parse_xml(std::string_view bytes, std::size_t& elements) {
  // XML_Parse takes its length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected("part too large");
  Parse p(elements);
  // The separator must be the space that short_name splits at.
  p.parser = XML_ParserCreateNS(nullptr, ' ');
  if (p.parser == nullptr) return std::unexpected("out of memory");
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> closing(
      p.parser, XML_ParserFree);
  XML_SetUserData(p.parser, &p);
  XML_SetElementHandler(p.parser, on_start, on_end);
  XML_SetCharacterDataHandler(p.parser, on_text);
  XML_SetStartDoctypeDeclHandler(p.parser, on_doctype);
  XML_SetEntityDeclHandler(p.parser, on_entity);
  XML_SetParamEntityParsing(p.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_Status status = XML_Parse(p.parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
  // Tested before the status: a stopped parse also returns an error, but expat would only report
  // that parsing was aborted.
  if (!p.failure.empty()) return std::unexpected(p.failure);
  if (status != XML_STATUS_OK) {
    return std::unexpected(fmt::format("XML error at byte {}: {}",
                                       XML_GetCurrentByteIndex(p.parser),
                                       XML_ErrorString(XML_GetErrorCode(p.parser))));
  }
  if (!p.has_root) return std::unexpected("no root element");
  // The root is a member, not a local, so without the move the whole tree would be copied.
  return std::move(p.root);
}

// Looks at the direct children of each extension and gives the first list found, or null. The
// result points into `presentation`, which has to outlive it.
const Element* section_list(const Element& presentation) {
  const Element* extensions = presentation.child("p:extLst");
  if (extensions == nullptr) return nullptr;
  const std::string name = fmt::format("{}sectionLst", sections_ns);
  for (const auto& ext : extensions->children) {
    if (const Element* list = ext.child(name)) return list;
  }
  return nullptr;
}

std::vector<const Element*> sections_of(const Element& list) {
  const std::string name = fmt::format("{}section", sections_ns);
  std::vector<const Element*> out;
  for (const auto& section : list.children) {
    if (section.name == name) out.push_back(&section);
  }
  return out;
}

// Null when the section has no such list.
const Element* section_slides(const Element& section) {
  return section.child(fmt::format("{}sldIdLst", sections_ns));
}

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels". An empty part name gives
// "_rels/.rels", the relationships of the package itself.
std::string rels_name(std::string_view part) {
  std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
  return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

// Searches the text instead of parsing it, so the attribute returned still has its place in `data`
// and views into it. An element without a relId does not end the search; the next occurrence is
// tried.
std::optional<RawAttribute> diagram_drawing_id(std::string_view data) {
  constexpr std::string_view local = "dataModelExt";
  for (std::size_t at = data.find(local); at != std::string_view::npos;
       at = data.find(local, at + local.size())) {
    // The start tag holding the name: '<', an optional prefix and ':' before it.
    std::size_t lt = at;
    while (lt > 0 && data[lt - 1] != '<' && data[lt - 1] != ':' && data[lt - 1] != ' ' &&
           data[lt - 1] != '>' && data[lt - 1] != '/')
      --lt;
    if (lt == 0 || (data[lt - 1] != '<' && data[lt - 1] != ':')) continue;
    if (data[lt - 1] == ':') {
      std::size_t prefix = lt - 1;
      while (prefix > 0 && data[prefix - 1] != '<' && data[prefix - 1] != ' ' &&
             data[prefix - 1] != '>' && data[prefix - 1] != '/')
        --prefix;
      // An end tag such as "</dsp:dataModelExt>" has '/' before its prefix and is passed over. For
      // "<dsp:dataModelExt" the name is found at 5, the ':' at 4 and the prefix start at 1, so the
      // '<' is at 0.
      if (prefix == 0 || data[prefix - 1] != '<') continue;
      lt = prefix;
    }
    const std::size_t end = at + local.size();
    // The name has to end here, so a longer one such as "dataModelExtLst" does not match.
    if (end >= data.size() || (data[end] != ' ' && data[end] != '\t' && data[end] != '\r' &&
                               data[end] != '\n' && data[end] != '/' && data[end] != '>'))
      continue;
    // `lt` is just past the '<', and raw_attributes wants the offset of the '<' itself.
    for (const auto& a : raw_attributes(data, lt - 1)) {
      if (a.name == "relId") return a;
    }
  }
  return std::nullopt;
}

}  // namespace hostsim::pptx_detail
