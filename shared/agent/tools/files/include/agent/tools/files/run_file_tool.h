// A chat's workspace file tool call in the add-in: "read", "write", "edit", "search", "list",
// "delete" and "move" on the chat's `Sandboxed` file system, through its file helper.
//
//   ChatFileTools chat{.workspace = chats / id / "workspace"};
//   ToolReply reply = run_file_tool(chat, "write", {{"path", "notes.md"}, {"content", "hi"}});
//
// The first call of a chat makes the workspace folder, its owned parts and the tool set (and so
// starts the chat's helper); later calls share them. Writes to the parts the add-in owns are
// refused before anything runs; the answer reaches the agent with the workspace folder's prefix
// taken out and the read tool's shell hints replaced. Calls block their thread until done.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/content.h"
#include "agent/tools/files/sandboxed.h"
#include "gantry/tools/serve/serve.h"
#include "json/json.h"

namespace corvella::agent {

// The chat's file tools: the workspace prefix as the helper names the folder (with its "/"),
// the chat's one `Sandboxed` value and the seven tools on it, sharing one record of known files.
struct FileToolSet {
  std::string workspace_prefix;
  std::shared_ptr<Sandboxed> fs;
  gantry_tools::serve::FileToolSet tools;
};

// What the chat's tool context gives the file tools: its workspace folder, and the slot that
// holds its tool set once made.
struct ChatFileTools {
  std::filesystem::path workspace;
  std::mutex lock;
  std::shared_ptr<FileToolSet> tools;
};

// The owned top-level names, lower case, and what the refusal says each is.
struct OwnedName {
  std::string_view name;
  std::string_view description;
};
extern const std::array<OwnedName, 6> owned_names;

// The refusal of a write, delete, edit or move whose "path", "from" or "to" falls in an owned
// part: by its first segment (lower-cased), or, once "." and ".." are folded against `root`, by
// the segment the path really lands in. None when the call may run.
std::optional<std::string> owned_name_refusal(std::string_view tool, const json::Value& arguments,
                                              const std::filesystem::path& root);

// The agent's text of an answer: every ": in `shell`, ..." up to its "]" replaced by ": the
// python tool reads the rest", then every occurrence of the prefix removed.
std::string agent_answer_text(std::string text, std::string_view workspace_prefix);

ToolReply run_file_tool(ChatFileTools& chat, std::string_view name, const json::Value& arguments);

}  // namespace corvella::agent
