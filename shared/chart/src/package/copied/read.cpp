// Reading the package the presentation program puts on the clipboard for a copied chart. Only
// the two names the packaging rules fix are assumed; everything else is found by following
// relationships (root -> drawing -> chart -> the chart's parts). Relationship and content-type
// parts are scanned as text, not parsed: the scan needs a handful of attributes and tolerates
// whatever else producers write there.
#include <cctype>
#include <map>
#include <memory>

#include <zip.h>

#include <fmt/format.h>

#include "chart/package.h"
#include "package/copied/archive.h"

namespace chart {

namespace {

using copied_detail::Archive;

// libzip keeps a read error on the entry's handle, not on the archive, so a failed zip_fread is
// described from here while the lookups in read_part use zip_strerror.
std::string zip_file_error_text(zip_file_t* file) {
  return zip_error_strerror(zip_file_get_error(file));
}

// Inflates one entry into memory. The size cap is applied twice: to the size the archive states,
// before anything is inflated, and to the bytes that really come out, since the stated size may be
// absent or too low. The name is matched exactly, case included.
std::expected<std::string, std::string> read_part(zip_t* archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) {
    return std::unexpected(
        fmt::format("the copied chart has no {}: {}", name, zip_strerror(archive)));
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return std::unexpected(
        fmt::format("the copied chart has no {}: {}", name, zip_strerror(archive)));
  }
  // libzip flags which stat fields it filled in. Without ZIP_STAT_SIZE the size means nothing, and
  // only the check in the loop applies.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > max_part_bytes) {
    return std::unexpected(fmt::format("{} inflates to more than {} bytes", name, max_part_bytes));
  }
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    return std::unexpected(
        fmt::format("the copied chart has no {}: {}", name, zip_strerror(archive)));
  }
  // From here on each return closes the entry, the error returns inside the loop included.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closing(file, zip_fclose);
  std::string out;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) out.reserve(static_cast<std::size_t>(stat.size));
  char chunk[16384];
  for (;;) {
    // The reader checks the stored size and the CRC-32 when it reaches the end of the entry.
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) return std::unexpected(zip_file_error_text(file));
    if (n == 0) break;
    // Tested before appending, so `out` never grows past the cap; a part of exactly max_part_bytes
    // is still accepted.
    if (out.size() + static_cast<std::size_t>(n) > max_part_bytes) {
      return std::unexpected(
          fmt::format("{} inflates to more than {} bytes", name, max_part_bytes));
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::string> utf8_problem(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The smallest code point that needs this many bytes; a lower decoded value means an overlong
    // form.
    std::uint32_t min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 could only begin overlong two-byte forms and leads above 0xF4 would pass
    // U+10FFFF, so both end in the error branch together with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      min = 0x10000;
    } else {
      return fmt::format("invalid UTF-8 at byte {} (length 1)", i);
    }
    // Keeps the payload bits of the lead byte: five for length 2, four for 3, three for 4. For E2
    // 82 AC the code goes 0x2, 0x82, 0x20AC.
    std::uint32_t code = b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= text.size()) return fmt::format("incomplete UTF-8 sequence at byte {}", i);
      const auto next = static_cast<unsigned char>(text[i + k]);
      // Here k is the number of bytes that still fitted, the lead included: E2 82 41 is reported
      // at the lead's offset with length 2.
      if ((next & 0xC0) != 0x80) return fmt::format("invalid UTF-8 at byte {} (length {})", i, k);
      code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below the minimum 0x800, and ED A0 80 decodes to the surrogate
    // 0xD800; both have well-formed continuation bytes and are caught only here.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return fmt::format("invalid UTF-8 at byte {} (length {})", i, length);
    }
    i += length;
  }
  return std::nullopt;
}

// For parts that are searched or handed on as text. Parts that are only carried along go through
// read_part alone, as they may be binary.
std::expected<std::string, std::string> read_text_part(zip_t* archive, const std::string& name) {
  auto bytes = read_part(archive, name);
  if (!bytes) return bytes;
  if (auto problem = utf8_problem(*bytes)) return std::unexpected(*problem);
  return bytes;
}

// The pieces after each occurrence of `marker`; the text before the first is not an element.
std::vector<std::string_view> elements_after(std::string_view text, std::string_view marker) {
  std::vector<std::string_view> out;
  auto at = text.find(marker);
  while (at != std::string_view::npos) {
    const auto start = at + marker.size();
    const auto next = text.find(marker, start);
    // A piece runs up to the next marker, so it can hold text beyond its own element;
    // xml_attribute cuts that off. The pieces are views into `text`, which has to outlive them.
    out.push_back(text.substr(start, next == std::string_view::npos ? next : next - start));
    at = next;
  }
  return out;
}

bool is_space(unsigned char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is not itself searched again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string too_large_text() {
  return fmt::format("the copied chart can't be read: its parts inflate to more than {} bytes",
                     max_package_bytes);
}

}  // namespace

// Looks for name="value" in the start tag, with either kind of quote and white space allowed
// around the equals sign. `element` begins right behind the marker, so a hit at position 0 is the
// start of a name. A missing attribute and a malformed value both give nullopt.
std::optional<std::string> xml_attribute(std::string_view element, std::string_view name) {
  const std::string_view region = element.substr(0, element.find('>'));
  if (name.empty()) return std::nullopt;
  std::size_t from = 0;
  for (;;) {
    const auto hit = region.find(name, from);
    if (hit == std::string_view::npos) return std::nullopt;
    from = hit + 1;
    // Without this test "Type" would be found inside "ContentType".
    if (hit > 0 && !is_space(static_cast<unsigned char>(region[hit - 1]))) continue;
    std::size_t at = hit + name.size();
    while (at < region.size() && is_space(static_cast<unsigned char>(region[at])))
      ++at;
    // The hit was only the beginning of a longer name, as "Target" is in "TargetMode", so the
    // search goes on behind it.
    if (at >= region.size() || region[at] != '=') {
      from = hit + name.size();
      continue;
    }
    ++at;
    while (at < region.size() && is_space(static_cast<unsigned char>(region[at])))
      ++at;
    if (at >= region.size() || (region[at] != '"' && region[at] != '\'')) return std::nullopt;
    const char quote = region[at];
    const auto close = region.find(quote, at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(region.substr(at + 1, close - at - 1));
    replace_all(value, "&quot;", "\"");
    replace_all(value, "&apos;", "'");
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    // The ampersand has to be decoded last: "&amp;lt;" stands for the text "&lt;" and would end up
    // as "<" if this ran first.
    replace_all(value, "&amp;", "&");
    return value;
  }
}

// Turns a relationship target into a package path without a leading slash, the form the archive's
// entry names have. From "clipboard/charts/chart1.xml", the target "../embeddings/a.xlsx" pushes
// clipboard and charts, drops charts, and gives "clipboard/embeddings/a.xlsx".
std::string resolve_target(std::string_view source_path, std::string_view target) {
  std::vector<std::string_view> segments;
  auto push_segments = [&](std::string_view text) {
    std::size_t start = 0;
    for (;;) {
      const auto slash = text.find('/', start);
      // When no slash is left, slash - start is a huge count, which substr cuts to the end of the
      // text.
      const std::string_view segment = text.substr(start, slash - start);
      if (segment == "..") {
        // A ".." at the package root is ignored, so the result cannot climb above it.
        if (!segments.empty()) segments.pop_back();
      } else if (!segment.empty() && segment != ".") {
        segments.push_back(segment);
      }
      if (slash == std::string_view::npos) return;
      start = slash + 1;
    }
  };
  // A target with a leading slash counts from the package root; any other counts from the folder
  // of the part that names it.
  if (target.empty() || target.front() != '/') {
    const auto slash = source_path.rfind('/');
    if (slash != std::string_view::npos) push_segments(source_path.substr(0, slash));
  }
  push_segments(target);
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::vector<PackageRelationship> read_relationships(std::string_view text,
                                                    std::string_view source_path) {
  std::vector<PackageRelationship> out;
  // The space in the marker keeps the enclosing Relationships element out. External targets are
  // skipped because they name nothing inside the archive, and elements lacking a Type or Target
  // are passed over.
  for (const auto element : elements_after(text, "<Relationship ")) {
    if (xml_attribute(element, "TargetMode") == std::optional<std::string>("External")) continue;
    auto type = xml_attribute(element, "Type");
    if (!type) continue;
    auto target = xml_attribute(element, "Target");
    if (!target) continue;
    out.push_back(PackageRelationship{std::move(*type), resolve_target(source_path, *target)});
  }
  return out;
}

// An Override for the exact part wins over the Default for its extension. Part names and
// extensions are compared without regard to ASCII case.
std::optional<std::string> content_type_of(std::string_view content_types,
                                           std::string_view part_path) {
  const std::string part_name = "/" + std::string(part_path);
  for (const auto element : elements_after(content_types, "<Override ")) {
    const auto name = xml_attribute(element, "PartName");
    if (!name || !equal_ignoring_ascii_case(*name, part_name)) continue;
    if (auto type = xml_attribute(element, "ContentType")) return type;
    // Leaves the overrides only, so a matching one without a ContentType still falls back to the
    // extension's default.
    break;
  }
  const auto dot = part_path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = part_path.substr(dot + 1);
  for (const auto element : elements_after(content_types, "<Default ")) {
    const auto ext = xml_attribute(element, "Extension");
    if (ext && equal_ignoring_ascii_case(*ext, extension)) {
      return xml_attribute(element, "ContentType");
    }
  }
  return std::nullopt;
}

// Each step needs the one before it: the root relationships give the drawing, the drawing's give
// the chart, and the chart's give its parts. The content types are read first but used only for
// those parts.
std::expected<CopiedChart, std::string> read_copied_package(std::string_view bytes) {
  Archive archive;
  if (const auto failure = copied_detail::open_archive(archive, bytes)) {
    return std::unexpected(fmt::format("the copied chart can't be read: {}", *failure));
  }

  auto types = read_text_part(archive.zip, "[Content_Types].xml");
  if (!types) return std::unexpected(types.error());
  auto root = read_text_part(archive.zip, "_rels/.rels");
  if (!root) return std::unexpected(root.error());
  const auto root_rels = read_relationships(*root, "");
  if (root_rels.empty()) return std::unexpected(std::string("the copied chart has no drawing"));
  // The first root relationship is taken as the drawing, whatever its type says.
  const std::string drawing = root_rels.front().target;

  auto drawing_rels = read_text_part(archive.zip, relationships_path_of(drawing));
  if (!drawing_rels) return std::unexpected(drawing_rels.error());
  std::vector<std::string> charts;
  for (auto& rel : read_relationships(*drawing_rels, drawing)) {
    if (rel.rel_type == package_text::chart_rel_type) charts.push_back(std::move(rel.target));
  }
  if (charts.size() != 1) {
    return std::unexpected(fmt::format("the copy holds {} charts, not one", charts.size()));
  }

  CopiedChart out;
  out.chart_path = std::move(charts.front());
  auto chart_xml = read_text_part(archive.zip, out.chart_path);
  if (!chart_xml) return std::unexpected(chart_xml.error());
  out.chart_xml = std::move(*chart_xml);

  // Read with read_part, not read_text_part, to keep two cases apart: if the read fails the chart
  // is returned without parts and with chart_rels unset, while text that is not UTF-8 is an error.
  auto chart_rels = read_part(archive.zip, relationships_path_of(out.chart_path));
  if (!chart_rels) return out;
  if (auto problem = utf8_problem(*chart_rels)) return std::unexpected(*problem);
  // Each distinct part is inflated once; the bytes the result holds, a part named by several
  // relationships counted for each, stay within one budget for the whole package.
  std::uint64_t held = types->size() + root->size() + drawing_rels->size() + out.chart_xml.size() +
                       chart_rels->size();
  // Holds indexes, not pointers, because out.parts may move its elements as it grows.
  std::map<std::string, std::size_t, std::less<>> read_at;  // target -> index in out.parts
  for (auto& rel : read_relationships(*chart_rels, out.chart_path)) {
    auto content_type = content_type_of(*types, rel.target);
    if (!content_type) {
      return std::unexpected(fmt::format("the copied chart's {} has no content type", rel.target));
    }
    std::string bytes;
    if (auto seen = read_at.find(rel.target); seen != read_at.end()) {
      if (held + out.parts[seen->second].bytes.size() > max_package_bytes) {
        return std::unexpected(too_large_text());
      }
      bytes = out.parts[seen->second].bytes;
    } else {
      auto part = read_part(archive.zip, rel.target);
      if (!part) return std::unexpected(part.error());
      if (held + part->size() > max_package_bytes) return std::unexpected(too_large_text());
      bytes = std::move(*part);
      // Has to come before the push_back below, which moves rel.target away and fills the index
      // recorded here.
      read_at.emplace(rel.target, out.parts.size());
    }
    held += bytes.size();
    out.parts.push_back(CopiedPart{std::move(rel.target), std::move(rel.rel_type),
                                   std::move(*content_type), std::move(bytes)});
  }
  out.chart_rels = std::move(*chart_rels);
  return out;
}

}  // namespace chart
