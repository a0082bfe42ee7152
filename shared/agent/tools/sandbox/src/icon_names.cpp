// The icon names a run's code may draw: candidates quoted in the code, the workspace's modules and
// a deck's tag parts, and the outlines of those that are icons.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>

#include "agent/icons/index.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/tag_parts.h"
#include "json/utf8.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;
using agent::Icon;
using agent::icon_index;
using agent::icon_paths;
using agent::icon_style_names;
using agent::IconStyle;

// Entries directly in the workspace that hold the program's own files, never the agent's.
constexpr std::array<std::string_view, 6> owned_entries = {
    "marks", "skills", "design", "components", "attachments", "corvella.py"};

// The most a deck's tag parts are read, all together: components keep short call records there.
constexpr std::size_t tag_text_limit = 16u << 20;

bool is_icon_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

// At most `limit` bytes of a regular file that is no link (a link the code planted would have
// the add-in read outside the workspace); none when it can't be opened or is no regular file.
std::optional<std::string> read_module_file(int folder_fd, const char* name, std::size_t limit,
                                            std::size_t& size) {
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat entry {};
  if (::fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  size = static_cast<std::size_t>(entry.st_size);
  if (size > limit) {
    ::close(fd);
    return std::string();
  }
  std::string text(size, '\0');
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, text.data() + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(filled);
  return text;
}

// The XML text of a tag part with its character entities decoded.
std::string decode_entities(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  for (std::size_t at = 0; at < xml.size();) {
    if (xml[at] != '&') {
      out += xml[at++];
      continue;
    }
    const std::size_t end = xml.find(';', at);
    if (end == std::string_view::npos || end - at > 12) {
      out += xml[at++];
      continue;
    }
    const std::string_view name = xml.substr(at + 1, end - at - 1);
    std::optional<std::uint32_t> code;
    if (name == "quot")
      code = '"';
    else if (name == "apos")
      code = '\'';
    else if (name == "amp")
      code = '&';
    else if (name == "lt")
      code = '<';
    else if (name == "gt")
      code = '>';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      bool good = !digits.empty();
      for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
          digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          digit = c - 'A' + 10;
        if (digit < 0 || value > 0x10FFFF) {
          good = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      if (good && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) code = value;
    }
    if (!code) {
      out += xml[at++];
      continue;
    }
    json::utf8::append_code_point(out, static_cast<char32_t>(*code));
    at = end + 1;
  }
  return out;
}

const Icon* find_icon(std::string_view name) {
  const auto& icons = icon_index().icons;
  // The index keeps its icons in byte order of their names.
  auto found = std::ranges::lower_bound(icons, name, {}, &Icon::name);
  if (found == icons.end() || found->name != name) return nullptr;
  return &*found;
}

}  // namespace

std::vector<std::string> quoted_icon_candidates(std::string_view text) {
  std::vector<std::string> found;
  std::set<std::string_view> seen;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!is_quote(text[at])) continue;
    std::size_t end = at + 1;
    while (end < text.size() && is_icon_name_char(text[end]))
      ++end;
    const std::size_t length = end - at - 1;
    if (end < text.size() && is_quote(text[end]) && length >= 2 && length <= 40) {
      const std::string_view name = text.substr(at + 1, length);
      if (seen.insert(name).second) found.emplace_back(name);
    }
    // The closing quote may open the next candidate.
    at = end - 1;
  }
  return found;
}

std::vector<std::string> workspace_module_texts(const fs::path& workspace, std::size_t byte_limit,
                                                std::size_t entry_limit) {
  std::vector<std::string> texts;
  std::size_t total = 0;
  std::size_t entries = 0;
  // Folders are opened below their parent's descriptor without following a link, so a link or a
  // folder swapped for one mid-walk never takes the walk outside the workspace.
  struct Folder {
    int fd;
    bool top;
  };
  const int root = ::open(workspace.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (root < 0) return texts;
  std::vector<Folder> stack{{root, true}};
  bool ended = false;
  while (!stack.empty()) {
    const Folder folder = stack.back();
    stack.pop_back();
    DIR* listing = ended ? nullptr : ::fdopendir(folder.fd);
    if (listing == nullptr) {
      ::close(folder.fd);
      continue;
    }
    while (!ended) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (++entries > entry_limit) {
        ended = true;
        break;
      }
      if (folder.top && std::ranges::find(owned_entries, name) != owned_entries.end()) continue;
      struct stat kind {};
      if (::fstatat(::dirfd(listing), entry->d_name, &kind, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(kind.st_mode)) {
        const int sub = ::openat(::dirfd(listing), entry->d_name,
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (sub >= 0) stack.push_back({sub, false});
        continue;
      }
      if (!S_ISREG(kind.st_mode) || !name.ends_with(".py")) continue;
      std::size_t size = 0;
      auto text = read_module_file(::dirfd(listing), entry->d_name, byte_limit - total, size);
      if (!text) continue;  // a file that can't be read is passed over
      if (size > byte_limit - total) {
        ended = true;  // this file would bring the total past the limit: the walk ends here
        break;
      }
      total += text->size();
      texts.push_back(std::move(*text));
    }
    ::closedir(listing);
  }
  return texts;
}

std::vector<std::string> deck_tag_texts(const fs::path& deck) {
  std::vector<std::string> texts;
  int error = 0;
  zip_t* archive = ::zip_open(deck.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return texts;
  agent::PackageEntries entries(archive);
  std::size_t total = 0;
  while (auto part = agent::next_tag_part(entries)) {
    zip_stat_t stat;
    if (::zip_stat(archive, part->c_str(), ZIP_FL_ENC_GUESS, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > tag_text_limit - total) {
      continue;
    }
    zip_file_t* file = ::zip_fopen(archive, part->c_str(), ZIP_FL_ENC_GUESS);
    if (file == nullptr) continue;
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = ::zip_fread(file, bytes.data(), bytes.size());
    ::zip_fclose(file);
    if (got < 0) continue;
    bytes.resize(static_cast<std::size_t>(got));
    total += bytes.size();
    texts.push_back(decode_entities(bytes));
  }
  ::zip_close(archive);
  return texts;
}

std::optional<std::string> deck_layout_part(const fs::path& deck, const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  int error = 0;
  zip_t* archive = ::zip_open(deck.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return std::nullopt;
  static const std::regex layout_name(R"re(<p:cSld\b[^>]*\bname="([^"]*)")re");
  std::optional<std::string> found;
  const zip_int64_t count = ::zip_get_num_entries(archive, 0);
  for (zip_int64_t at = 0; at < count && !found; ++at) {
    const auto index = static_cast<zip_uint64_t>(at);
    const char* entry = ::zip_get_name(archive, index, 0);
    if (entry == nullptr) continue;
    const std::string part = entry;
    if (!part.starts_with("ppt/slideLayouts/") || !part.ends_with(".xml") ||
        part.find("/_rels/") != std::string::npos) {
      continue;
    }
    zip_stat_t stat;
    if (::zip_stat_index(archive, index, 0, &stat) != 0 || stat.size > tag_text_limit) continue;
    zip_file_t* file = ::zip_fopen_index(archive, index, 0);
    if (file == nullptr) continue;
    std::string xml(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = ::zip_fread(file, xml.data(), xml.size());
    ::zip_fclose(file);
    if (got < 0) continue;
    xml.resize(static_cast<std::size_t>(got));
    std::smatch match;
    if (std::regex_search(xml, match, layout_name) && decode_entities(match[1].str()) == name)
      found = part;
  }
  ::zip_close(archive);
  return found;
}

std::optional<json::Value> icon_outlines(const std::vector<std::string>& texts) {
  json::Value icons = json::Value::object();
  for (const std::string& text : texts) {
    for (const std::string& name : quoted_icon_candidates(text)) {
      if (icons.contains(name)) continue;
      const Icon* icon = find_icon(name);
      if (icon == nullptr) continue;  // names that are no icons are passed over in silence
      json::Value styles = json::Value::object();
      for (std::size_t style = 0; style < icon_style_names.size(); ++style) {
        json::Value paths = json::Value::array();
        for (std::string_view path : icon_paths(*icon, static_cast<IconStyle>(style)))
          paths.push_back(std::string(path));
        styles[std::string(icon_style_names[style])] = std::move(paths);
      }
      icons[name] = std::move(styles);
    }
  }
  if (icons.empty()) return std::nullopt;
  json::Value outlines = json::Value::object();
  outlines["grid"] = icon_index().grid;
  outlines["icons"] = std::move(icons);
  return outlines;
}

}  // namespace corvella::sandbox
