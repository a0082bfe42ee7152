// One workspace file tool call as the add-in runs it: through `corvella_fs` in the sandbox, on
// the chat workspace WORKSPACE (made when missing, with its owned parts).
//
//   workspace_tool WORKSPACE NAME JSON
//
// NAME is one of read, write, edit, list, search, move and delete, JSON the call's arguments.
// Prints the answer the agent is given (an image as a line naming its type and size); a refused
// or failed call prints "refused: " and its text and ends with status 1; wrong use of the
// program itself ends with status 2. The helper is the one beside this program, else the
// build's.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "agent/tools/files/run_file_tool.h"
#include "fs/client.h"

namespace {

std::filesystem::path helper_program() {
  std::error_code error;
  const auto beside =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "corvella_fs";
  if (!error && std::filesystem::is_regular_file(beside, error)) return beside;
  return CORVELLA_FS_PROGRAM;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: workspace_tool WORKSPACE NAME JSON\n");
    return 2;
  }
  auto arguments = json::parse(argv[3]);
  if (!arguments) {
    std::fprintf(stderr, "workspace_tool: the arguments are no JSON: %s\n",
                 arguments.error().text().c_str());
    return 2;
  }
  corvella::fs_client::record_helper_program_path(helper_program());
  corvella::agent::ChatFileTools chat;
  chat.workspace = argv[1];
  const auto reply = corvella::agent::run_file_tool(chat, argv[2], *arguments);
  if (!reply) {
    std::printf("refused: %s\n", reply.error().c_str());
    return 1;
  }
  for (const auto& item : *reply) {
    if (const auto* text = std::get_if<corvella::agent::TextItem>(&item)) {
      std::printf("%s\n", text->text.c_str());
    } else if (const auto* image = std::get_if<corvella::agent::ImageItem>(&item)) {
      std::printf("[image %s, %zu characters of Base64]\n", image->media_type.c_str(),
                  image->data.size());
    }
  }
  return 0;
}
