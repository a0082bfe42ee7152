#include "agent/tools/sandbox/slide_read_back.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "agent/tools/sandbox/python_run.h"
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

// The first relationship of the part's relationships that points outside the package and is no
// hyperlink, as a reason.
std::optional<std::string> outside_relationship(const templates::XmlElement& relationships) {
  for (const templates::XmlElement* relationship : relationships.child_elements()) {
    if (relationship->name != "Relationship") continue;
    const auto mode = relationship->attribute_value("TargetMode");
    if (!mode || !same_word(*mode, "External")) continue;
    const std::string_view type = relationship->attribute_value("Type").value_or("");
    if (same_word(kind_of(type), "hyperlink")) continue;
    return fmt::format("it refers to something outside it (\"{}\"); only a hyperlink may",
                       relationship->attribute_value("Target").value_or(""));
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
    if (slide_part_name(name)) ++slide_parts;
    if (!lower(name).ends_with(".rels")) continue;
    auto relationships = templates::read_zip_entry(**package, name);
    if (!relationships)
      return "its relationships couldn't be read: " + relationships.error().text();
    if (auto reason = outside_relationship(*relationships)) return reason;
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
  return std::move(*copy);
}

}  // namespace corvella::sandbox
