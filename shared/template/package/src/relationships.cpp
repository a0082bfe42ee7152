// A part's relationships, their targets resolved to part names.
#include "template/package.h"

namespace corvella::templates {

namespace {

// Both views point into the name that was split and must not outlive it.
struct SplitPart {
  std::string_view folder;
  std::string_view file;
};

// A name without a slash has an empty folder. So has "/foo.xml", which is why it ends up with the
// same relationship part as "foo.xml".
SplitPart split_part(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return {{}, part};
  return {part.substr(0, slash), part.substr(slash + 1)};
}

}  // namespace

// The file goes into a _rels folder beside it. The empty part stands for the package itself and
// gives "_rels/.rels".
std::string relationship_part_name(std::string_view part) {
  const SplitPart split = split_part(part);
  std::string name;
  if (!split.folder.empty()) name.append(split.folder).append("/");
  name.append("_rels/").append(split.file).append(".rels");
  return name;
}

std::string resolve_part_target(std::string_view base_folder, std::string_view target) {
  // Works as a stack: a name is pushed and ".." pops one. At the root ".." has no effect, so
  // "ppt/slides" with "../../../x.xml" gives "x.xml".
  std::vector<std::string_view> segments;
  auto walk = [&segments](std::string_view path, bool dots) {
    while (!path.empty() || dots) {
      dots = false;
      const std::size_t slash = path.find('/');
      const std::string_view segment = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      // Skipping empty segments takes care of leading, doubled and trailing slashes alike.
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        if (!segments.empty()) segments.pop_back();
        continue;
      }
      segments.push_back(segment);
    }
  };
  // A target with a leading slash starts at the package root, so the base folder is left out.
  if (!target.starts_with('/')) walk(base_folder, false);
  walk(target, false);
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out.append(segment);
  }
  return out;
}

TemplateRead<std::vector<PackageRelationship>> read_template_relationships(TemplatePackage& package,
                                                                           std::string_view part) {
  const std::string rels = relationship_part_name(part);
  if (!package.entry_position(rels)) return std::vector<PackageRelationship>{};
  TemplateRead<XmlElement> root = read_zip_entry(package, rels);
  if (!root) return std::unexpected(std::move(root.error()));
  // Targets are relative to the folder of the part itself, not to the _rels folder their list is
  // stored in.
  const std::string_view folder = split_part(part).folder;
  std::vector<PackageRelationship> out;
  for (const XmlElement* child : root->child_elements()) {
    if (child->name != "Relationship") continue;
    if (child->attribute_value("TargetMode") == "External") continue;
    const auto id = child->attribute_value("Id");
    const auto type = child->attribute_value("Type");
    const auto target = child->attribute_value("Target");
    if (!id || !type || !target) continue;
    const std::size_t slash = type->rfind('/');
    out.push_back(PackageRelationship{
        std::string(*id),
        std::string(slash == std::string_view::npos ? *type : type->substr(slash + 1)),
        resolve_part_target(folder, *target)});
  }
  return out;
}

// The first match in document order wins. Having none is an empty optional, not an error. Each
// call reads and parses the relationship part again, which draws on the package's inflation and
// element budgets.
TemplateRead<std::optional<std::string>> relationship_target(TemplatePackage& package,
                                                             std::string_view part,
                                                             std::string_view kind) {
  auto relationships = read_template_relationships(package, part);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  for (PackageRelationship& r : *relationships) {
    if (r.kind == kind) return std::optional<std::string>(std::move(r.target));
  }
  return std::optional<std::string>();
}

// The fallback covers a package without such a relationship; whether the named part exists is not
// checked here.
TemplateRead<std::string> main_part_name(TemplatePackage& package) {
  auto target = relationship_target(package, "", "officeDocument");
  if (!target) return std::unexpected(std::move(target.error()));
  return target->value_or("ppt/presentation.xml");
}

}  // namespace corvella::templates
