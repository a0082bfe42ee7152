#include "agent/tools/sandbox/slide_read_back.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/slide_chart_workbooks.h"
#include "template/package.h"

namespace corvella::sandbox {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool same_word(std::string_view left, std::string_view right) {
  return lower(left) == lower(right);
}

// The name of a relationship kind: the Type after its last "/".
std::string_view kind_of(std::string_view type) {
  const std::size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// Whether an outside target is one a link may lead to: a web or mail address.
bool followable_address(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(target.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The part a relationships part belongs to: "ppt/slides/_rels/slide1.xml.rels" is
// "ppt/slides/slide1.xml"'s; none for the package's own.
std::optional<std::string> source_part(std::string_view relationships_name) {
  const std::size_t slash = relationships_name.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? "" : relationships_name.substr(0, slash + 1);
  std::string_view file = relationships_name.substr(folder.size());
  if (!folder.ends_with("_rels/") || !lower(file).ends_with(".rels")) return std::nullopt;
  file.remove_suffix(5);
  if (file.empty()) return std::nullopt;
  return std::string(folder.substr(0, folder.size() - 6)) + std::string(file);
}

// The elements whose relationship id is a link the user follows: click and hover actions.
bool link_element(std::string_view name) {
  return name == "hlinkClick" || name == "hlinkHover" || name == "hlinkMouseOver";
}

// The outside target of the first reference in the part to one of `links` (id to target) that is
// not a click or hover action's: a prefixed attribute (r:embed, r:link, r:id, ...) holding the id
// anywhere else.
std::optional<std::string> misused_link(const templates::XmlElement& part,
                                        const std::map<std::string, std::string>& links) {
  std::vector<const templates::XmlElement*> stack{&part};
  while (!stack.empty()) {
    const templates::XmlElement* element = stack.back();
    stack.pop_back();
    for (const core::XmlAttribute& attribute : element->attributes) {
      if (!attribute.prefixed) continue;
      const auto link = links.find(attribute.value);
      if (link == links.end()) continue;
      if (attribute.name == "id" && link_element(element->name)) continue;
      return link->second;
    }
    for (const templates::XmlElement* child : element->child_elements())
      stack.push_back(child);
  }
  return std::nullopt;
}

// Why one relationships part's outside targets are refused: only a hyperlink may point outside
// the package, to a web or mail address, and its part may use it only as a link to follow.
std::optional<std::string> outside_relationship(templates::TemplatePackage& package,
                                                std::string_view name,
                                                const templates::XmlElement& relationships) {
  std::map<std::string, std::string> links;
  for (const templates::XmlElement* relationship : relationships.child_elements()) {
    if (relationship->name != "Relationship") continue;
    const auto mode = relationship->attribute_value("TargetMode");
    if (!mode || !same_word(*mode, "External")) continue;
    const std::string_view type = relationship->attribute_value("Type").value_or("");
    const std::string_view target = relationship->attribute_value("Target").value_or("");
    if (!same_word(kind_of(type), "hyperlink"))
      return fmt::format("it refers to something outside it (\"{}\"); only a hyperlink may",
                         target);
    if (!followable_address(target))
      return fmt::format("its link \"{}\" is no web or mail address", target);
    links.emplace(std::string(relationship->attribute_value("Id").value_or("")),
                  std::string(target));
  }
  if (links.empty()) return std::nullopt;
  const std::optional<std::string> source = source_part(name);
  if (!source) return std::nullopt;
  auto part = templates::read_zip_entry(package, *source);
  // A part that is not there uses nothing; one that can't be read is refused.
  if (!part) {
    if (!package.entry_position(*source)) return std::nullopt;
    return "its parts couldn't be read: " + part.error().text();
  }
  if (auto target = misused_link(*part, links))
    return fmt::format("it uses an outside target (\"{}\") other than as a link to follow",
                       *target);
  return std::nullopt;
}

// Whether an entry name can name a part: not empty, no "\\", ":" or NUL, not starting with "/",
// and no empty, "." or ".." segment (a folder entry's closing "/" aside), so that no reader
// takes it for a path out of the package.
bool part_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' ||
      name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
    return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash - start);
    if (slash == std::string_view::npos) return segment != "." && segment != "..";
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
}

// The first internal target of a relationships part that climbs out of the package from the
// folder of the part it belongs to ("../../../x.png" from "ppt/slides"), percent escapes read
// as a reader reads them.
std::optional<std::string> climbing_target(std::string_view name,
                                           const templates::XmlElement& relationships) {
  const std::size_t slash = name.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : name.substr(0, slash);
  if (folder == "_rels")
    folder = "";
  else if (folder.ends_with("/_rels"))
    folder.remove_suffix(6);
  for (const templates::XmlElement* relationship : relationships.child_elements()) {
    if (relationship->name != "Relationship") continue;
    const auto mode = relationship->attribute_value("TargetMode");
    if (mode && same_word(*mode, "External")) continue;
    const std::string target(relationship->attribute_value("Target").value_or(""));
    std::string decoded;
    for (std::size_t at = 0; at < target.size(); ++at) {
      if (target[at] == '%' && at + 2 < target.size() &&
          std::isxdigit(static_cast<unsigned char>(target[at + 1])) &&
          std::isxdigit(static_cast<unsigned char>(target[at + 2]))) {
        decoded += static_cast<char>(std::stoi(target.substr(at + 1, 2), nullptr, 16));
        at += 2;
      } else {
        decoded += target[at];
      }
    }
    std::size_t depth = 0;
    if (!decoded.starts_with('/')) {
      for (std::size_t start = 0; start < folder.size();) {
        const std::size_t next = std::min(folder.find('/', start), folder.size());
        if (next > start) ++depth;
        start = next + 1;
      }
    }
    for (std::size_t start = 0; start <= decoded.size();) {
      const std::size_t next = std::min(decoded.find('/', start), decoded.size());
      const std::string_view segment = std::string_view(decoded).substr(start, next - start);
      if (segment == "..") {
        if (depth == 0) return target;
        --depth;
      } else if (!segment.empty() && segment != ".") {
        ++depth;
      }
      start = next + 1;
    }
  }
  return std::nullopt;
}

// Whether an entry name is a slide part's ("ppt/slides/slide3.xml", any letter case).
bool slide_part_name(std::string_view name) {
  const std::string folded = lower(name);
  constexpr std::string_view folder = "ppt/slides/";
  return folded.starts_with(folder) && folded.ends_with(".xml") &&
         folded.find('/', folder.size()) == std::string::npos;
}

}  // namespace

std::optional<std::string> slide_package_refusal(const std::filesystem::path& path) {
  auto package = templates::open_template_package(path.string());
  // A file that is no package is no slide: the reader the copy goes to says so.
  if (!package) return std::nullopt;
  std::size_t slide_parts = 0;
  for (const std::string& name : (*package)->entry_names()) {
    if (!part_entry_name(name))
      return fmt::format("it holds an entry named \"{}\", which is no part's name", name);
    if (slide_part_name(name)) ++slide_parts;
    if (!lower(name).ends_with(".rels")) continue;
    auto relationships = templates::read_zip_entry(**package, name);
    if (!relationships)
      return "its relationships couldn't be read: " + relationships.error().text();
    if (auto reason = outside_relationship(**package, name, *relationships)) return reason;
    if (auto target = climbing_target(name, *relationships))
      return fmt::format("its relationship target \"{}\" leads out of the package", *target);
  }
  // The slides the presentation part lists, which a reader follows whatever their names.
  std::size_t listed = 0;
  if (auto main = templates::main_part_name(**package)) {
    auto relationships = templates::read_template_relationships(**package, *main);
    if (!relationships)
      return "its relationships couldn't be read: " + relationships.error().text();
    listed = static_cast<std::size_t>(std::count_if(
        relationships->begin(), relationships->end(),
        [](const templates::PackageRelationship& one) { return same_word(one.kind, "slide"); }));
  }
  const std::size_t slides = std::max(slide_parts, listed);
  if (slides > 1) return fmt::format("it holds {} slides, and the runner writes one", slides);
  return std::nullopt;
}

std::expected<JobFileCopy, std::string> read_back_slide(const std::filesystem::path& job_folder) {
  auto copy = read_back_job_file(job_folder, "slide.pptx", {.bytes = run_limits().file_bytes});
  if (!copy) return std::unexpected(std::string(refused_slide_text) + copy.error().text);
  if (auto reason = slide_package_refusal(copy->path()))
    return std::unexpected(std::string(refused_slide_text) + *reason);
  // The data changes of its charts go into their own workbooks through the one gate.
  if (auto reason = write_slide_chart_workbooks(job_folder, copy->path()))
    return std::unexpected(std::string(refused_slide_text) + *reason);
  return std::move(*copy);
}

}  // namespace corvella::sandbox
