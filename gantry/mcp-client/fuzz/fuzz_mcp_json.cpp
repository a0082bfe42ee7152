// Fuzz entry for the text of an mcp.json and of the approvals file: any bytes are read without
// failing, every entry checks to a server, a disabled entry or a reason, and a change spliced into
// the text reads back as the edited document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gantry/mcp_client/approval.h"
#include "gantry/mcp_client/env_vars.h"
#include "gantry/mcp_client/files.h"
#include "gantry/mcp_client/rewrite.h"

namespace {

using namespace gantry_mcp_client;

void check_splice(std::string_view text, const json::Value& document, const McpEdit& edit) {
  json::Value edited = document;
  auto& servers = edited["mcpServers"];
  if (const auto* add = std::get_if<AddServerEntry>(&edit)) {
    if (servers.contains(add->name)) return;
    servers[add->name] = add->entry;
  } else {
    const auto& name = std::get<RemoveServerEntry>(edit).name;
    if (!servers.contains(name)) return;
    servers.erase(name);
  }
  const auto style = text_style(text);
  if (style.newline != "\n" && style.newline != "\r\n") std::abort();
  auto spliced = splice_edit(text, edit, edited, style);
  if (!spliced) return;
  auto reread = json::parse(*spliced, {.duplicates = json::Duplicates::keep_last});
  if (!reread || !same_entry(*reread, edited)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)approval::answers_from_text(text, "/p");
  (void)expand_env_vars(text, "k");
  (void)print_json(json::Value(std::string(text)), TextStyle{}, "  ");

  auto document = json::parse(text, {.duplicates = json::Duplicates::keep_last});
  if (!document || !document->is_object()) return 0;
  if (!document->contains("mcpServers")) (*document)["mcpServers"] = json::Value::object();
  const auto& servers = (*document)["mcpServers"];
  if (!servers.is_object()) return 0;
  std::string first;
  for (const auto& [name, entry] : servers.items()) {
    if (first.empty()) first = name;
    const auto config = parse_server_entry(entry);
    if (const auto* invalid = config.invalid(); invalid && invalid->reason.empty()) std::abort();
    (void)check_server_name(name);
  }
  check_splice(text, *document, AddServerEntry{"fuzz", *json::parse(R"({"command": "x"})")});
  if (!first.empty()) check_splice(text, *document, RemoveServerEntry{first});
  return 0;
}
