/*
 * Fills a run's workspace from files embedded in the program and writes reference documents beside
 * them. The row tables name the files of three packages; `package_rows` finds their text through
 * `embedded_python`, and `prepare_workspace` has `write_module_package` put them on disk. The
 * documents are built from the same rows in memory, not read back from the workspace, so they
 * describe the modules written with them. The first failure ends the work as a text in
 * `std::expected`, and what was written before it stays. `write_runner_file` stands apart and
 * writes one file at a path its caller gives.
 */
#include "agent/tools/sandbox/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

#include "agent/tools/reference_docs.h"
#include "agent/tools/sandbox/embedded_python.h"
#include "agent/tools/workspace_writer.h"

namespace corvella::sandbox {

namespace {

namespace fs = std::filesystem;

// Paths are relative to the `design` folder. The order here is the order in which the files are
// written and handed to the outline of helpers.md. A name with no embedded file is skipped without
// an error, so a misspelt row shows only as a missing module.
constexpr std::array<std::string_view, 12> design_rows{
    "__init__.py", "boxes.py", "shapes.py", "text.py", "icons.py", "svg.py",
    "colors.py",   "style.py", "items.py",  "tags.py", "drawn.py", "calls.py"};
constexpr std::array<std::string_view, 7> marks_rows{"__init__.py", "_common.py",  "ratings.py",
                                                     "shares.py",   "pointing.py", "badges.py",
                                                     "devices.py"};
// A row with a folder belongs to a package inside the package: of the `process/` rows only
// `process/__init__.py` yields a component name, and the others are written but get no document of
// their own.
constexpr std::array<std::string_view, 33> components_rows{"__init__.py",
                                                           "agenda.py",
                                                           "bento.py",
                                                           "columns.py",
                                                           "cube.py",
                                                           "honeycomb.py",
                                                           "hub.py",
                                                           "kpis.py",
                                                           "lanes.py",
                                                           "matrix.py",
                                                           "nested.py",
                                                           "numbered.py",
                                                           "process/__init__.py",
                                                           "process/common.py",
                                                           "process/chevrons.py",
                                                           "process/banners.py",
                                                           "process/circles.py",
                                                           "process/line.py",
                                                           "process/stages.py",
                                                           "process/cycle.py",
                                                           "process/segments.py",
                                                           "process/folded.py",
                                                           "process/hops.py",
                                                           "process/pins.py",
                                                           "process/threads.py",
                                                           "progress.py",
                                                           "pyramid.py",
                                                           "swot.py",
                                                           "table.py",
                                                           "takeaway.py",
                                                           "timeline.py",
                                                           "venn.py",
                                                           "vertical_timeline.py"};

// The top-level names `prepare_workspace` makes, whose paths it returns. A new top-level entry
// written there needs its name here too, or the caller is not told of it.
constexpr std::array<std::string_view, 6> owned_names{"skills", "corvella.py", "design",
                                                      "marks",  "components",  "attachments"};

constexpr std::string_view helpers_header =
    "# Design helpers\n\nEvery helper of the `design` package, with its docstring: `from design "
    "import Box, add_box, text_fit` (design brings the marks too). Positions and sizes are "
    "points; colors are roles (SKILL.md, Colors).\n\n";
// Pins the header's length, so an edit to the text above compiles only once this number is changed
// with it.
static_assert(helpers_header.size() == 221);

// Looks up "folder/row" among the embedded files but keeps only the row as the file's path, so
// `design/boxes.py` comes out as `boxes.py`; `write_module_package` puts the folder back in front.
std::vector<agent::PackageFile> package_rows(std::string_view folder,
                                             std::span<const std::string_view> rows) {
  std::vector<agent::PackageFile> files;
  for (std::string_view row : rows) {
    const std::string path = std::string(folder) + "/" + std::string(row);
    if (std::optional<std::string_view> text = embedded_python(path)) {
      files.push_back({std::string(row), std::string(*text)});
    }
  }
  return files;
}

// The pointer is into the caller's rows and lasts only as long as they do; null when no path
// matches exactly.
const agent::PackageFile* find_row(std::span<const agent::PackageFile> rows,
                                   std::string_view path) {
  for (const agent::PackageFile& row : rows) {
    if (row.path == path) return &row;
  }
  return nullptr;
}

// Builds one component's document from its source: signature, docstring and where its code lies.
// The name is tried as a module first, then as a package: `swot` is found as `swot.py`, while
// `process` has no `process.py` and is found as `process/__init__.py`. Empty when neither exists.
std::string component_document(std::string_view name,
                               std::span<const agent::PackageFile> components) {
  const std::string module_name = std::string(name) + ".py";
  const agent::PackageFile* row = find_row(components, module_name);
  const bool package = row == nullptr;
  if (package) row = find_row(components, std::string(name) + "/__init__.py");
  if (row == nullptr) return {};
  const std::vector<std::string_view> lines = agent::text_lines(row->text);
  const std::string docstring = agent::module_docstring(row->text);
  std::string signature;
  // The match is at the line's first column and takes in the bracket, so neither an indented
  // method nor a longer name such as `table_row` passes for `table`. The first match wins; with
  // none the signature stays empty.
  const std::string definition = "def " + std::string(name) + "(";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(definition)) {
      signature = agent::python_signature_text(lines, i, "", "").signature;
      break;
    }
  }
  const std::string code = package ? "`components/" + std::string(name) +
                                         "/`, a file per kind (`components/" + std::string(name) +
                                         "/{kind}.py`)"
                                   : "`components/" + row->path + "`";
  return "# `" + std::string(name) + "`\n\n`" + signature + "`\n\n" + docstring +
         "\n\nIts code: " + code + ". Copy it into a module of your own to change how it looks.";
}

void append_sections(std::string& out, std::span<const agent::PackageFile> package,
                     std::optional<std::span<const std::string>> exported) {
  for (const agent::ModuleOutline& section : agent::module_outlines(package, exported)) {
    out += "\n## ";
    out += section.title;
    out += '\n';
    agent::render_entries(out, section.entries);
  }
}

// Reads the names in `__all__` from the text of `__init__.py` without running Python. It
// understands one form only: a tuple opened on the assignment's own line, with names in double
// quotes. A list in square brackets gives no names.
std::vector<std::string> exported_names(std::span<const agent::PackageFile> design) {
  std::vector<std::string> names;
  const agent::PackageFile* init = find_row(design, "__init__.py");
  if (init == nullptr) return names;
  const std::string_view text = init->text;
  // The leading newline keeps the match to the start of a line, so an `__all__` on the file's very
  // first line is not found.
  constexpr std::string_view opening = "\n__all__ = (";
  const std::size_t start = text.find(opening);
  if (start == std::string_view::npos) return names;
  const std::size_t from = start + opening.size();
  // The first closing bracket ends the tuple, even one inside a comment between the names; with
  // none, the rest of the file is taken.
  const std::size_t end = text.find(')', from);
  const std::string_view inside =
      text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
  // Cutting at each double quote leaves the quoted text in the odd pieces. For `"Box", "add_box"`
  // the pieces are 0: empty, 1: Box, 2: the comma and space, 3: add_box, 4: empty, so 1 and 3 are
  // kept.
  std::size_t piece = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t quote = inside.find('"', at);
    const std::size_t piece_end = quote == std::string_view::npos ? inside.size() : quote;
    if (piece % 2 == 1) names.emplace_back(inside.substr(at, piece_end - at));
    if (quote == std::string_view::npos) break;
    at = quote + 1;
    ++piece;
  }
  return names;
}

std::string system_text(const std::error_code& error) {
  return error.message();
}

// A folder at `path` made when missing; a link or a file in its place goes first and is never
// followed.
std::expected<void, std::error_code> make_owned_folder(const fs::path& path) {
  // `lstat` looks at the entry itself: a link to a folder is not S_ISDIR here and is removed,
  // where `stat` would have accepted its target as the folder. `remove_all` takes away the link,
  // not what it points to.
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0) {
    if (S_ISDIR(entry.st_mode)) return {};
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return std::unexpected(error);
  }
  std::error_code error;
  // This error is not looked at, because `mkdir` fails with its own errno when the parent is
  // missing. EEXIST counts as success, as when another run made the folder after the `lstat`. A
  // folder already there keeps its mode; a new one is for its owner only.
  fs::create_directories(path.parent_path(), error);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return {};
}

// A package file's failure reads "writing {path}: {error}".
std::string package_write_error(std::string text) {
  // Only the first occurrence is shortened, and a text without the phrase passes unchanged.
  constexpr std::string_view in_workspace = " in the workspace: ";
  if (const std::size_t at = text.find(in_workspace); at != std::string::npos) {
    text.replace(at, in_workspace.size(), ": ");
  }
  return text;
}

}  // namespace

// The path must match in full, folder included: `design/text.py` or `corvella.py`.
std::optional<std::string_view> embedded_python(std::string_view path) {
  for (const EmbeddedPythonFile& file : embedded_python_files()) {
    if (file.path == path) return file.text;
  }
  return std::nullopt;
}

std::vector<agent::PackageFile> design_package() {
  return package_rows("design", design_rows);
}
std::vector<agent::PackageFile> marks_package() {
  return package_rows("marks", marks_rows);
}
std::vector<agent::PackageFile> components_package() {
  return package_rows("components", components_rows);
}
// Empty text, not an error, when the file is not embedded; `prepare_workspace` would then pass
// that empty text on as corvella.py.
std::string_view helpers_module() {
  return embedded_python("corvella.py").value_or("");
}

// Turns rows into component names in row order: `swot.py` gives `swot` and `process/__init__.py`
// gives `process`. Files inside a package, such as `process/pins.py`, give none.
std::vector<std::string> component_names(std::span<const agent::PackageFile> components) {
  std::vector<std::string> names;
  for (const agent::PackageFile& row : components) {
    std::string_view path = row.path;
    std::string_view name;
    if (path.ends_with("/__init__.py")) {
      // 12 is the length of "/__init__.py". A slash still left in the name means a package within
      // a package, which is no component.
      name = path.substr(0, path.size() - 12);
      if (name.find('/') != std::string_view::npos) continue;
    } else if (path.ends_with(".py") && path.find('/') == std::string_view::npos) {
      name = path.substr(0, path.size() - 3);
    } else {
      continue;
    }
    // Drops the package's own `__init__.py`, which has no folder in front and so came through the
    // branch for plain modules as `__init__`.
    if (name.starts_with("__")) continue;
    names.emplace_back(name);
  }
  return names;
}

// Returns pairs of file name and text: one per component, then marks.md and helpers.md. The names
// share one folder, so a component called `marks` or `helpers` would have its document written
// over by the later pair.
std::vector<std::pair<std::string, std::string>> reference_documents(
    std::span<const agent::PackageFile> design, std::span<const agent::PackageFile> marks,
    std::span<const agent::PackageFile> components) {
  std::vector<std::pair<std::string, std::string>> documents;
  for (const std::string& name : component_names(components)) {
    documents.emplace_back(name + ".md", component_document(name, components));
  }
  const agent::PackageFile* marks_init = find_row(marks, "__init__.py");
  std::string marks_text =
      "# Marks\n\n" + (marks_init ? agent::module_docstring(marks_init->text) : std::string()) +
      "\n";
  append_sections(marks_text, marks, std::nullopt);
  documents.emplace_back("marks.md", std::move(marks_text));

  std::string helpers(helpers_header);
  // Where `__init__.py` has no readable `__all__` this is an empty list, and it is passed to
  // `append_sections` as such, which differs from the `std::nullopt` that the marks pass.
  const std::vector<std::string> exported = exported_names(design);
  const std::pair<std::string_view, std::string_view> notes[] = {
      {"color",
       "`color(target, name)` (from corvella, the python tool's helpers) colors a fill, line or "
       "font by role."},
      {"ROLES",
       "`ROLES`: the color roles and the theme colors they come from (the skill's Colors says "
       "what each is for)."},
      {"STYLE", "`STYLE`: the look in force (radius, shadow, look), from style.py or `set_style`."},
      {"LINE_HEIGHT",
       "`LINE_HEIGHT`: a line's height as a share of the font size, as the text helpers measure "
       "it."},
  };
  // A note appears only when `design` exports its name, so dropping a name from `__all__` drops
  // its line here. The notes keep this table's order, not that of `__all__`.
  for (const auto& [name, note] : notes) {
    if (std::find(exported.begin(), exported.end(), name) == exported.end()) continue;
    helpers += "- ";
    helpers += note;
    helpers += '\n';
  }
  append_sections(helpers, design, std::span<const std::string>(exported));
  documents.emplace_back("helpers.md", std::move(helpers));
  return documents;
}

// Writes one package's rows under its folder. A file in the folder that no row names is left
// alone, apart from the single-file modules removed at the end.
std::expected<void, std::string> write_module_package(const fs::path& workspace,
                                                      const fs::path& package,
                                                      std::span<const agent::PackageFile> rows) {
  std::error_code ignored;
  // A `design.py` beside the folder `design/` would give `import design` two candidates, so the
  // single file goes first. It is usually absent, hence the ignored error.
  fs::remove(workspace / fs::path(package.string() + ".py"), ignored);
  // The folder is there even before its package has a row, so that it can be bound read-only.
  if (auto made = make_owned_folder(workspace / package); !made) {
    return std::unexpected("making " + (workspace / package).string() + ": " +
                           system_text(made.error()));
  }
  for (const agent::PackageFile& row : rows) {
    // write_if_changed makes the row's folders from the workspace down, never through a link.
    auto written = agent::write_if_changed(workspace, package / row.path, row.text);
    if (!written) return std::unexpected(package_write_error(std::move(written.error())));
  }
  // The same for packages within the package: the row `process/__init__.py` removes
  // `components/process.py`. It runs after every row is written, so a failed write leaves the
  // older module in place. Rows must not hold both forms of one name, or the module just written
  // is removed here.
  for (const agent::PackageFile& row : rows) {
    std::string_view path = row.path;
    if (!path.ends_with("/__init__.py")) continue;
    const std::string_view sub = path.substr(0, path.size() - 12);
    fs::remove(workspace / package / fs::path(std::string(sub) + ".py"), ignored);
  }
  return {};
}

// Brings the workspace up to date and returns the paths of the entries it owns. Running it again
// is expected: files go through `write_if_changed`, and folders already there are kept.
std::expected<std::vector<fs::path>, std::string> prepare_workspace(const fs::path& workspace) {
  for (const agent::ReferenceDoc& skill : agent::reference_docs()) {
    auto written = agent::write_if_changed(
        workspace, fs::path("skills") / std::string(skill.name) / "SKILL.md", skill.text);
    if (!written) return std::unexpected(std::move(written.error()));
  }
  if (auto written = agent::write_if_changed(workspace, "corvella.py", helpers_module());
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  const std::vector<agent::PackageFile> design = design_package();
  if (auto written = write_module_package(workspace, "design", design); !written) {
    return std::unexpected(std::move(written.error()));
  }
  // Only the folder is made; nothing is put in it, and what it already holds stays.
  if (auto made = make_owned_folder(workspace / "attachments"); !made) {
    return std::unexpected("making the workspace's attachments: " + system_text(made.error()));
  }
  const std::vector<agent::PackageFile> marks = marks_package();
  const std::vector<agent::PackageFile> components = components_package();
  for (const auto& [name, text] : reference_documents(design, marks, components)) {
    auto written = agent::write_if_changed(
        workspace, fs::path("skills") / "design" / "reference" / name, text);
    if (!written) return std::unexpected(std::move(written.error()));
  }
  if (auto written = write_module_package(workspace, "marks", marks); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (auto written = write_module_package(workspace, "components", components); !written) {
    return std::unexpected(std::move(written.error()));
  }
  const auto owned = agent::workspace_paths(workspace, owned_names);
  return std::vector<fs::path>(owned.begin(), owned.end());
}

// Creates or overwrites one file, such as a waiting runner's wait.json. After a failed write the
// file may hold only part of the bytes, so the caller must discard it, as `prepare_waiting_runner`
// does by removing the job folder.
std::expected<void, std::string> write_runner_file(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  // A failure here shows up as the error of the `open` below.
  fs::create_directories(path.parent_path(), ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected("writing the runner: " +
                           system_text(std::error_code(errno, std::generic_category())));
  }
  // `write` may take fewer bytes than asked, so the loop goes on from `done`. A signal that
  // interrupts it before any byte is taken gives EINTR, and the same part is tried again. Empty
  // input skips the loop and leaves an empty file.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // The error is taken before `close`, which may change errno.
      const std::error_code error(errno, std::generic_category());
      ::close(fd);
      return std::unexpected("writing the runner: " + system_text(error));
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Some file systems report a failed write only at `close`, so its result decides whether the
  // file counts as written.
  if (::close(fd) != 0) {
    return std::unexpected("writing the runner: " +
                           system_text(std::error_code(errno, std::generic_category())));
  }
  return {};
}

std::string workspace_error(const std::error_code& error) {
  return "making the workspace: " + system_text(error);
}

}  // namespace corvella::sandbox
