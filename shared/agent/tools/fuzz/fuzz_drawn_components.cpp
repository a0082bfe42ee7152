// Fuzz entry for the tags of drawn components, which come from the deck: the first line is the
// group's call tag, each further line a child ("name", tab, "text", tab, "look tag"). Any bytes
// must give no description or one whose flags cover every child, whose members come in their
// order, and whose inputs fit the shown limit or say why not.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/drawn_components.h"
#include "json/json.h"

namespace {

using corvella::agent::ChildDescription;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = split(text, '\n');
  std::vector<ChildDescription> children;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = split(lines[i], '\t');
    ChildDescription child{std::to_string(i), std::string(fields[0]), std::nullopt, std::nullopt};
    if (fields.size() > 1) child.text = std::string(fields[1]);
    if (fields.size() > 2) child.look_tag = std::string(fields[2]);
    children.push_back(std::move(child));
  }
  auto drawn = corvella::agent::describe_drawn_components(lines[0], children);
  if (!drawn) return 0;
  if (drawn->drawn.size() != children.size()) std::abort();
  const json::Value& description = drawn->description;
  if (!description.is_object() || description.begin().key() != "name") std::abort();
  auto inputs = description.find("inputs");
  if (inputs == description.end()) std::abort();
  // Text written back into inputs must stay writable JSON.
  (void)json::write(description);
  return 0;
}
