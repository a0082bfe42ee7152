// The start-up marker: an entity that carries `Starting` stands for something that is still
// starting, so views show it as starting and the opening of an editor session waits until no
// entity carries it. The MCP client puts it on a server entity when it starts the server and
// takes it off at the server's first connection result or when the server's task ends. Only its
// presence counts; it holds nothing and is not reflected.
#pragma once

#include <string_view>

namespace gantry_basics::print {

struct Starting {
  static constexpr std::string_view type_path = "gantry_basics::print::Starting";
  bool operator==(const Starting&) const = default;
};

}  // namespace gantry_basics::print
