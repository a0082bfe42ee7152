#include "agent/harness/gantry/web_sources.h"

#include <vector>

#include "json/json.h"

namespace corvella::agent::harness::gantry {
namespace {

std::string_view trim_blank(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string parse_source_list(std::string_view output) {
  constexpr std::string_view title_mark = "Title: ";
  constexpr std::string_view url_mark = "URL: ";
  json::Value sources = json::Value::array();
  std::string title;
  for (std::string_view line : output_lines(output)) {
    if (line.starts_with(title_mark)) {
      title = trim_blank(line.substr(title_mark.size()));
    } else if (line.starts_with(url_mark)) {
      json::Value source = json::Value::object();
      source["title"] = std::move(title);
      source["url"] = std::string(trim_blank(line.substr(url_mark.size())));
      sources.push_back(std::move(source));
      title.clear();
    }
  }
  json::Value list = json::Value::object();
  list["sources"] = std::move(sources);
  return json::write(list);
}

}  // namespace corvella::agent::harness::gantry
