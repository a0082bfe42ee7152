// The archive side of the package reader, on libzip: opening, the entry index, and reading one
// entry whole within the package's inflation bound.
#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "package_state.h"
#include "template/package.h"

namespace corvella::templates {

namespace {

// The text is copied into a string at once, because libzip keeps it inside the error object and
// zip_error_fini releases it. Callers therefore take their message first and finish the error
// afterwards.
std::string zip_error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// The entry's bytes are checked as UTF-8 before they are parsed: well formed sequences only,
// no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  // Each round reads a lead byte, takes the length and top bits from it, and folds in six bits per
  // following byte. For E2 82 AC the code goes 0x2, then 0x82, then 0x20AC.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, which also keeps text[i + k]
    // below in range.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The bit patterns alone let through forms that UTF-8 forbids, so the decoded value is checked
    // too. C0 AF decodes to 0x2F, which fits in one byte and is refused; ED A0 80 gives the
    // surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
        (length == 4 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Takes over the state with its open archive. On an early return the state is destroyed, and its
// destructor discards the archive, so no error path here has to close it.
TemplateRead<std::unique_ptr<TemplatePackage>> index_archive(
    std::unique_ptr<TemplatePackage::State> state) {
  const zip_int64_t count = zip_get_num_entries(state->archive, 0);
  if (count < 0) return std::unexpected(TemplateReadError::zip("unreadable directory"));
  // The limit is checked before the reserves below, so the directory's count cannot ask for more
  // room than max_package_entries. A count equal to the limit is accepted.
  if (static_cast<zip_uint64_t>(count) > max_package_entries)
    return std::unexpected(TemplateReadError::zip(
        fmt::format("more than {} entries ({})", max_package_entries, count)));
  state->names.reserve(static_cast<std::size_t>(count));
  state->crcs.reserve(static_cast<std::size_t>(count));
  state->positions.reserve(static_cast<std::size_t>(count));
  // The index i is the entry's number in libzip and its place in both names and crcs. Every entry
  // must therefore add exactly one element to each vector, duplicates included, because positions
  // hands this number out for all later lookups.
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(state->archive, i, ZIP_FL_ENC_GUESS, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0)
      return std::unexpected(TemplateReadError::zip(zip_error_text(zip_get_error(state->archive))));
    state->names.emplace_back(stat.name);
    // An entry without a known checksum gets 0 as a placeholder, so that crcs stays in step with
    // names.
    state->crcs.push_back((stat.valid & ZIP_STAT_CRC) != 0 ? stat.crc : 0);
    // A name listed twice keeps its first entry.
    state->positions.emplace(state->names.back(), static_cast<std::size_t>(i));
  }
  return std::make_unique<TemplatePackage>(std::move(state));
}

}  // namespace

// zip_discard closes the archive without writing anything back. It runs in the destructor's body,
// before the members are destroyed, so the bytes of an in-memory package are still there while
// libzip lets go of them.
TemplatePackage::State::~State() {
  if (archive != nullptr) zip_discard(archive);
}

TemplatePackage::TemplatePackage(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, so that destroying the package can run the state's
// destructor.
TemplatePackage::~TemplatePackage() = default;

// In archive order, with repeated names kept; the reference is good only while the package lives.
const std::vector<std::string>& TemplatePackage::entry_names() const {
  return state_->names;
}

// The match is exact, case included. The position found is valid for entry_names, entry_crc and
// libzip's own index.
std::optional<std::size_t> TemplatePackage::entry_position(std::string_view name) const {
  const auto& positions = state_->positions;
  const auto it = positions.find(std::string(name));
  if (it == positions.end()) return std::nullopt;
  return it->second;
}

// A position past the end gives 0, the same value as an entry whose checksum is not known.
std::uint32_t TemplatePackage::entry_crc(std::size_t position) const {
  return position < state_->crcs.size() ? state_->crcs[position] : 0;
}

TemplateRead<std::unique_ptr<TemplatePackage>> open_template_package(const std::string& path) {
  // The file is opened here first so that a missing or unreadable file is told apart from a
  // file that is no archive.
  std::FILE* probe = std::fopen(path.c_str(), "rbe");
  if (probe == nullptr) return std::unexpected(TemplateReadError::io(std::strerror(errno)));
  std::fclose(probe);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    // zip_open reports only a number, so an error object is built from it to get the text and to
    // learn whether the system was the cause.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_text(&error);
    const bool system = zip_error_system_type(&error) == ZIP_ET_SYS && code != ZIP_ER_NOZIP &&
                        code != ZIP_ER_INCONS;
    zip_error_fini(&error);
    // Trouble in reaching the file becomes Io; content that is no sound archive becomes Zip, which
    // text() words as not being a PowerPoint file.
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK || system)
      return std::unexpected(TemplateReadError::io(std::move(text)));
    return std::unexpected(TemplateReadError::zip(std::move(text)));
  }
  auto state = std::make_unique<TemplatePackage::State>();
  state->archive = archive;
  return index_archive(std::move(state));
}

TemplateRead<std::unique_ptr<TemplatePackage>> open_template_package_bytes(std::string bytes) {
  auto state = std::make_unique<TemplatePackage::State>();
  // The bytes must be in their final place before libzip is given their address. The source is
  // created with a free flag of 0, so it neither copies nor frees them, and the state has to keep
  // them as long as the archive is open.
  state->bytes = std::make_unique<std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(state->bytes->data(), state->bytes->size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(TemplateReadError::io(std::move(text)));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    // zip_open_from_source takes over the source only when it succeeds, so after a failure it is
    // still ours to free.
    zip_source_free(source);
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(TemplateReadError::zip(std::move(text)));
  }
  zip_error_fini(&error);
  state->archive = archive;
  return index_archive(std::move(state));
}

TemplateRead<std::string> read_entry_text(TemplatePackage& package, std::string_view part) {
  TemplatePackage::State& state = package.state();
  const std::optional<std::size_t> position = package.entry_position(part);
  if (!position) return std::unexpected(TemplateReadError::missing(std::string(part)));
  const auto index = static_cast<zip_uint64_t>(*position);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(state.archive, index, 0, &stat) != 0)
    return std::unexpected(TemplateReadError::zip(zip_error_text(zip_get_error(state.archive))));
  // Encryption is read from the entry's header and refused before the entry is opened.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE)
    return std::unexpected(TemplateReadError::zip("Password required to decrypt file"));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE)
    return std::unexpected(TemplateReadError::zip(
        fmt::format("Compression method not supported ({})", stat.comp_method)));
  // This cannot wrap below zero: bytes are added to inflated only while the entry stays within its
  // declared size, and that size is at most what was left. With 256 MiB allowed and two entries of
  // 100 MiB read, 56 MiB are left.
  const std::uint64_t left = max_package_inflated - state.inflated;
  // An unknown size counts as 0, so such an entry is refused at its first byte of data.
  const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  if (declared > left)
    return std::unexpected(TemplateReadError::zip(
        fmt::format("{} would inflate the package past {} MiB", part, max_package_inflated >> 20)));

  zip_file_t* file = zip_fopen_index(state.archive, index, 0);
  if (file == nullptr) {
    zip_error_t* error = zip_get_error(state.archive);
    if (zip_error_code_zip(error) == ZIP_ER_NOPASSWD ||
        zip_error_code_zip(error) == ZIP_ER_WRONGPASSWD)
      return std::unexpected(TemplateReadError::zip("Password required to decrypt file"));
    return std::unexpected(TemplateReadError::zip(zip_error_text(error)));
  }
  // Closes the entry on every return below, before the package can discard the archive.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closing(file, zip_fclose);
  std::string text;
  // The declared size is only a claim: room for it grows with the data actually inflated.
  text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, 1u << 20)));
  char chunk[8192];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(file);
      // libzip compares the checksum once the data has run out, so a wrong one shows up as a
      // failed read after all bytes have arrived.
      if (zip_error_code_zip(error) == ZIP_ER_CRC)
        return std::unexpected(TemplateReadError::io("Invalid checksum"));
      return std::unexpected(TemplateReadError::io(zip_error_text(error)));
    }
    if (n == 0) break;
    const auto got = static_cast<std::uint64_t>(n);
    // Checked before the chunk is counted or appended, so a false small size costs at most one
    // chunk more than it declares.
    if (text.size() + got > declared)
      return std::unexpected(
          TemplateReadError::io("File is larger than its declared uncompressed size"));
    // Counted per read and never given back: reading the same entry twice counts twice, and bytes
    // stay counted when a later check fails.
    state.inflated += got;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (text.size() != declared)
    return std::unexpected(TemplateReadError::io(
        fmt::format("{} ends after {} of its {} bytes", part, text.size(), declared)));
  // Checked on the whole text, since a sequence may be split between two chunks.
  if (!is_utf8(text))
    return std::unexpected(TemplateReadError::io("stream did not contain valid UTF-8"));
  return text;
}

TemplateRead<XmlElement> read_zip_entry(TemplatePackage& package, std::string_view part) {
  TemplateRead<std::string> text = read_entry_text(package, part);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view view = *text;
  while (view.starts_with("\xEF\xBB\xBF"))
    view.remove_prefix(3);
  // The element count is passed by reference, so all parts read from one package draw on the same
  // budget.
  auto root = read_package_xml(view, package.state().elements_left);
  if (!root) return std::unexpected(TemplateReadError::xml(std::string(part), root.error()));
  return std::move(*root);
}

TemplateReadError TemplateReadError::io(std::string message) {
  return {Kind::Io, {}, std::move(message)};
}
TemplateReadError TemplateReadError::zip(std::string message) {
  return {Kind::Zip, {}, std::move(message)};
}
TemplateReadError TemplateReadError::xml(std::string part, std::string message) {
  return {Kind::Xml, std::move(part), std::move(message)};
}
// The message holds only the name of what is missing; text() adds the rest of the sentence.
TemplateReadError TemplateReadError::missing(std::string what) {
  return {Kind::Missing, {}, std::move(what)};
}

std::string TemplateReadError::text() const {
  switch (kind) {
    case Kind::Io:
      return "reading the file: " + message;
    case Kind::Zip:
      return "not a PowerPoint file (zip): " + message;
    case Kind::Xml:
      return part + ": " + message;
    case Kind::Missing:
      return message + " is missing";
  }
  return message;
}

}  // namespace corvella::templates
