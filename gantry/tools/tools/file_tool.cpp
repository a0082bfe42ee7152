// One call of a workspace file tool, as an agent would make it, on the local disk.
//
//   file_tool WORKSPACE NAME JSON
//
// The tool set is confined to WORKSPACE (the folder is made when missing); NAME is one of read,
// write, edit, list, search, move and delete, JSON the call's arguments. Prints the text the
// model is shown (an image as a line naming its type and size) and then each answer value the
// call left, "{key}: {JSON}" a line. A refused call prints its message and ends with status 1;
// wrong use of the program itself ends with status 2.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <variant>

#include "gantry/tools/files/tools.h"
#include "gantry/tools/workspace/local.h"

namespace {

namespace msg = gantry_core::completion::message;

void print_part(const gantry_tools::serve::ToolResultContent& part) {
  if (const auto* text = std::get_if<msg::Text>(&part)) {
    std::printf("%s\n", text->text.c_str());
  } else if (const auto* image = std::get_if<msg::Image>(&part)) {
    const auto* data = std::get_if<msg::DocumentSourceKind::Base64>(&image->data.value);
    std::printf("[image %s, %zu characters of Base64]\n",
                image->media_type ? std::string(msg::name(*image->media_type)).c_str() : "?",
                data ? data->value.size() : std::size_t(0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: file_tool WORKSPACE NAME JSON\n");
    return 2;
  }
  auto arguments = json::parse(argv[3]);
  if (!arguments) {
    std::fprintf(stderr, "file_tool: the arguments are no JSON: %s\n",
                 arguments.error().text().c_str());
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  std::filesystem::permissions(argv[1], std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  const std::filesystem::path workspace = std::filesystem::weakly_canonical(argv[1], error);

  auto tools = gantry_tools::files::file_tools(workspace,
                                               std::make_shared<gantry_tools::workspace::Local>());
  gantry_tools::serve::ToolContext context;
  auto result = gantry_tools::serve::drive_to_completion(
      gantry_tools::serve::serve_file_tool_call(argv[2], std::move(*arguments), tools, context));
  if (!result) {
    std::printf("refused: %s\n", result.error().message.c_str());
  } else {
    for (const auto& part : *result)
      print_part(part);
  }
  for (const auto& [key, value] : context.second)
    std::printf("%s: %s\n", key.c_str(), json::write(value).c_str());
  return result ? 0 : 1;
}
