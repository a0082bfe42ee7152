#include "agent/tools/files/run_file_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/unistr.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "agent/tools/sandbox/workspace.h"
#include "gantry/tools/files/tools.h"
#include "sandbox/sandbox.h"

namespace corvella::agent {

namespace {

namespace stdfs = std::filesystem;
namespace msg = gantry_core::completion::message;

constexpr std::string_view shell_marker = ": in `shell`, ";
constexpr std::string_view python_reads_rest = ": the python tool reads the rest";

std::string full_lower(std::string_view text) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(lowered);
  return lowered;
}

// The first segment of a slash-separated path that is neither empty nor ".".
std::optional<std::string_view> first_segment(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, slash - at);
    if (!segment.empty() && segment != ".") return segment;
    at = slash + 1;
  }
  return std::nullopt;
}

const OwnedName* owned_segment(std::optional<std::string_view> segment) {
  if (!segment) return nullptr;
  const std::string lowered = full_lower(*segment);
  for (const OwnedName& owned : owned_names)
    if (owned.name == lowered) return &owned;
  return nullptr;
}

// Where the path lands once "." and ".." are folded against the root: its part below the root
// with slashes, or none when it lands outside.
std::optional<std::string> landing_below_root(std::string_view path, const stdfs::path& root) {
  const stdfs::path joined = stdfs::path(path).is_absolute() ? stdfs::path(path) : root / path;
  const stdfs::path folded = joined.lexically_normal();
  const stdfs::path below = folded.lexically_relative(root.lexically_normal());
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  return below.generic_string();
}

std::string refusal_text(std::string_view shown, const OwnedName& owned) {
  return fmt::format(
      "{} is read-only: {}/, {}/, {}/, {}, {}/ and {}/ are Corvella's ({} here). Write your own "
      "files anywhere else in the workspace.",
      shown, "skills", "components", "attachments", "corvella.py", "design", "marks",
      owned.description);
}

std::string system_message(const std::error_code& error) {
  return error.message();
}

// The folder and its missing parents, each made 0700.
std::error_code make_private_folders(const stdfs::path& folder) {
  stdfs::path at;
  for (const stdfs::path& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::error_code(errno, std::generic_category());
  }
  struct stat entry {};
  if (::stat(folder.c_str(), &entry) != 0) return std::error_code(errno, std::generic_category());
  if (!S_ISDIR(entry.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::string without_prefix(std::string text, std::string_view prefix) {
  if (prefix.empty()) return text;
  for (std::size_t at; (at = text.find(prefix)) != std::string::npos;)
    text.erase(at, prefix.size());
  return text;
}

ContentItem content_item(const gantry_tools::serve::ToolResultContent& part,
                         std::string_view prefix) {
  if (const auto* text = std::get_if<msg::Text>(&part))
    return TextItem{agent_answer_text(text->text, prefix)};
  if (const auto* image = std::get_if<msg::Image>(&part)) {
    ImageItem item;
    if (const auto* data = std::get_if<msg::DocumentSourceKind::Base64>(&image->data.value)) {
      item.source = ImageItem::Source::base64;
      item.data = data->value;
    } else {
      item.source = ImageItem::Source::elsewhere;
    }
    if (image->media_type) {
      const std::string_view type = msg::name(*image->media_type);
      item.media_type = type == "svg" ? "image/svg+xml" : "image/" + std::string(type);
    }
    return item;
  }
  return TextItem{agent_answer_text(json::write(std::get<msg::Json>(part).value), prefix)};
}

// Makes the chat's tool set: the workspace, its owned parts, the `Sandboxed` value and the
// seven tools; the first request starts the helper.
std::expected<std::shared_ptr<FileToolSet>, std::string> make_tool_set(const stdfs::path& ws) {
  if (auto error = make_private_folders(ws))
    return std::unexpected("making the workspace: " + system_message(error));
  auto canonical = sandbox::canonical_path(ws);
  if (!canonical) return std::unexpected(canonical.error());
  auto owned = sandbox::prepare_workspace(*canonical);
  if (!owned) return std::unexpected(owned.error());
  if (auto error = make_private_folders(ws))
    return std::unexpected("making the workspace " + ws.string() + ": " + system_message(error));
  auto root = sandbox::canonical_path(ws);
  if (!root) return std::unexpected(root.error());
  auto set = std::make_shared<FileToolSet>();
  set->fs = std::make_shared<Sandboxed>(*root, std::move(*owned));
  // The tool call that makes the set begins here: its request for the root is its first.
  fs_client::fs_begin_tool_call(set->fs->connection());
  const stdfs::path named_root = set->fs->canonical(*root);
  set->workspace_prefix = named_root.string() + "/";
  set->tools = gantry_tools::files::file_tools(named_root, set->fs);
  return set;
}

}  // namespace

const std::array<OwnedName, 6> owned_names = {{
    {"skills", "the skills"},
    {"components", "the components; copy one into a module of your own to change it"},
    {"attachments", "the user's attached files"},
    {"corvella.py", "the python tool's helpers"},
    {"design", "the design helpers"},
    {"marks", "the marks the components are built from"},
}};

std::optional<std::string> owned_name_refusal(std::string_view tool, const json::Value& arguments,
                                              const stdfs::path& root) {
  if (tool != "write" && tool != "delete" && tool != "edit" && tool != "move") return std::nullopt;
  if (!arguments.is_object()) return std::nullopt;
  for (const char* key : {"path", "from", "to"}) {
    auto member = arguments.find(key);
    if (member == arguments.end() || !member->is_string()) continue;
    std::string shown = member->get<std::string>();
    for (char& c : shown)
      if (c == '\\') c = '/';
    if (const OwnedName* owned = owned_segment(first_segment(shown)))
      return refusal_text(shown, *owned);
    // The first segment alone lets "a/../skills/x" and an absolute path into skills/ through.
    if (shown.empty()) continue;
    if (auto landing = landing_below_root(shown, root)) {
      if (const OwnedName* owned = owned_segment(first_segment(*landing)))
        return refusal_text(shown, *owned);
    }
  }
  return std::nullopt;
}

std::string agent_answer_text(std::string text, std::string_view workspace_prefix) {
  std::string replaced;
  std::size_t at = 0;
  for (;;) {
    const std::size_t marker = text.find(shell_marker, at);
    if (marker == std::string::npos) break;
    replaced.append(text, at, marker - at);
    replaced += python_reads_rest;
    const std::size_t close = text.find(']', marker + shell_marker.size());
    if (close == std::string::npos) {
      at = text.size();
      break;
    }
    at = close;  // the "]" itself stays
  }
  replaced.append(text, at, std::string::npos);
  return without_prefix(std::move(replaced), workspace_prefix);
}

ToolReply run_file_tool(ChatFileTools& chat, std::string_view name, const json::Value& arguments) {
  // Refused before anything is made or started; the folder as the chat names it first, then, once
  // the tools exist, as the helper names it (the two differ where a link leads to the folder).
  std::error_code ignored;
  if (auto refused = owned_name_refusal(name, arguments, stdfs::absolute(chat.workspace, ignored)))
    return std::unexpected(*refused);
  std::shared_ptr<FileToolSet> set;
  {
    std::lock_guard lock(chat.lock);
    if (!chat.tools) {
      auto made = make_tool_set(chat.workspace);
      if (!made) return std::unexpected(made.error());
      chat.tools = std::move(*made);
    } else {
      // One tool call is one trial of the helper's start, however many requests it makes.
      fs_client::fs_begin_tool_call(chat.tools->fs->connection());
    }
    set = chat.tools;
  }
  if (auto refused = owned_name_refusal(name, arguments, set->fs->root()))
    return std::unexpected(*refused);

  gantry_tools::serve::ToolContext context;
  auto result = gantry_tools::serve::drive_to_completion(
      gantry_tools::serve::serve_file_tool_call(std::string(name), arguments, set->tools, context));
  if (!result)
    return std::unexpected(without_prefix(result.error().message, set->workspace_prefix));
  std::vector<ContentItem> items;
  items.reserve(result->size());
  for (const auto& part : *result)
    items.push_back(content_item(part, set->workspace_prefix));
  return items;
}

}  // namespace corvella::agent
