#include "agent/tools/sandbox/slide_chart_workbooks.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "chart/package.h"
#include "chart/workbook_gate.h"
#include "chart/worksheet.h"
#include "json/json.h"
#include "sandbox/read_back.h"

namespace corvella::sandbox {
namespace {

constexpr std::uint64_t changes_limit = 16u << 20;
constexpr std::uint64_t slide_entry_limit = 256u << 20;

// Every entry of the package in its order, or why not.
std::expected<std::vector<chart::ZipEntry>, std::string> package_entries(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  const std::string why = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    return std::unexpected(fmt::format("the slide can't be opened: {}", why));
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> closing(archive, zip_discard);
  std::vector<chart::ZipEntry> out;
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || file == nullptr)
      return std::unexpected(std::string("the slide's parts can't be read"));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_closing(file, zip_fclose);
    chart::ZipEntry entry{name, {}};
    char chunk[16384];
    for (;;) {
      const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
      if (n < 0) return std::unexpected(fmt::format("the slide's {} can't be read", name));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > slide_entry_limit)
        return std::unexpected(std::string("the slide's parts are too large to read"));
      entry.data.append(chunk, static_cast<std::size_t>(n));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The table a change gives: a text, a number or null where its JSON holds one, else why not.
std::expected<chart::ChartData, std::string> table_of(const json::Value& value) {
  const std::string bad = "the slide's chart changes list a table that isn't one";
  if (!value.is_object() || !value.contains("categories") || !value.contains("series"))
    return std::unexpected(bad);
  const json::Value& categories = value["categories"];
  const json::Value& series = value["series"];
  if (!categories.is_array() || !series.is_array()) return std::unexpected(bad);
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  for (const json::Value& category : categories) {
    if (!category.is_string()) return std::unexpected(bad);
    data.categories.push_back(category.get<std::string>());
  }
  for (const json::Value& one : series) {
    if (!one.is_object() || !one.contains("name") || !one["name"].is_string() ||
        !one.contains("values") || !one["values"].is_array())
      return std::unexpected(bad);
    chart::ChartSeries out{one["name"].get<std::string>(), {}};
    for (const json::Value& v : one["values"]) {
      if (v.is_null())
        out.values.emplace_back(std::nullopt);
      else if (v.is_number())
        out.values.emplace_back(v.get<double>());
      else
        return std::unexpected(bad);
    }
    out.values.resize(data.categories.size());
    data.series.push_back(std::move(out));
  }
  return data;
}

// The path of the part a relationship target names from the part `source`.
std::string resolved_target(std::string_view source, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::vector<std::string> parts;
  const std::size_t slash = source.rfind('/');
  std::string base =
      slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash));
  std::size_t from = 0;
  while (from <= base.size() && !base.empty()) {
    const std::size_t next = base.find('/', from);
    parts.push_back(base.substr(from, next == std::string::npos ? std::string::npos : next - from));
    if (next == std::string::npos) break;
    from = next + 1;
  }
  std::size_t at = 0;
  while (at <= target.size()) {
    const std::size_t next = target.find('/', at);
    const std::string_view piece =
        target.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (piece != "." && !piece.empty()) {
      parts.emplace_back(piece);
    }
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : "/") + p;
  return out;
}

// The embedded workbook the chart part's relationships name, as an entry name, or "".
std::string workbook_entry(std::string_view chart_entry, std::string_view rels) {
  constexpr std::string_view marker = "<Relationship ";
  for (std::size_t at = rels.find(marker); at != std::string_view::npos;
       at = rels.find(marker, at + 1)) {
    const std::size_t end = rels.find('>', at);
    const std::string_view tag = rels.substr(at, end == std::string_view::npos ? end : end - at);
    if (tag.find("/relationships/package\"") == std::string_view::npos) continue;
    const std::size_t target = tag.find("Target=\"");
    if (target == std::string_view::npos) continue;
    const std::size_t from = target + 8;
    const std::size_t close = tag.find('"', from);
    if (close == std::string_view::npos) continue;
    return resolved_target(chart_entry, tag.substr(from, close - from));
  }
  return {};
}

}  // namespace

std::optional<std::string> write_slide_chart_workbooks(const std::filesystem::path& job_folder,
                                                       const std::filesystem::path& slide_copy) {
  auto listed = read_back_job_file(job_folder, slide_chart_changes_file, {.bytes = changes_limit});
  if (!listed) {
    if (listed.error().fault == ReadBackFault::missing) return std::nullopt;
    return listed.error().text;
  }
  auto text = listed->bytes();
  if (!text) return fmt::format("its chart changes can't be read: {}", text.error());
  auto record = json::parse(*text);
  if (!record || !record->is_object() || !record->contains("changes") ||
      !(*record)["changes"].is_array())
    return std::string("its chart changes aren't a list of changes");
  if ((*record)["changes"].empty()) return std::nullopt;
  std::ifstream in(slide_copy, std::ios::binary);
  const std::string slide((std::istreambuf_iterator<char>(in)), {});
  auto entries = package_entries(slide);
  if (!entries) return entries.error();
  bool changed = false;
  for (const json::Value& change : (*record)["changes"]) {
    if (!change.is_object() || !change.contains("part") || !change["part"].is_string())
      return std::string("its chart changes name no chart part");
    std::string part = change["part"].get<std::string>();
    while (part.starts_with('/'))
      part.erase(0, 1);
    auto before = table_of(change.contains("before") ? change["before"] : json::Value());
    auto after = table_of(change.contains("after") ? change["after"] : json::Value());
    if (!before) return before.error();
    if (!after) return after.error();
    const auto find = [&](std::string_view name) -> chart::ZipEntry* {
      for (chart::ZipEntry& e : *entries)
        if (e.name == name) return &e;
      return nullptr;
    };
    // A chart the slide no longer holds, or one without a workbook: nothing to write.
    const chart::ZipEntry* chart_part = find(part);
    if (chart_part == nullptr) continue;
    const std::size_t slash = part.rfind('/');
    const std::string rels_name =
        slash == std::string::npos
            ? fmt::format("_rels/{}.rels", part)
            : fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
    const chart::ZipEntry* rels = find(rels_name);
    if (rels == nullptr) continue;
    chart::ZipEntry* workbook = find(workbook_entry(part, rels->data));
    if (workbook == nullptr) continue;
    const chart::SheetCells was = chart::data_block_cells(*before);
    const chart::SheetCells now = chart::data_block_cells(*after);
    const chart::WorkbookPlace place = chart::part_workbook_place(chart_part->data, workbook->data);
    auto written = chart::write_chart_workbook({workbook->data, place, &was.rows, &now.rows, 0, 0});
    if (!written) {
      if (written.error().in_the_way) return written.error().text;
      return fmt::format("its chart's workbook couldn't be edited: {}", written.error().text);
    }
    if (*written != workbook->data) {
      workbook->data = std::move(*written);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  auto zipped = chart::zip_package(*entries);
  if (!zipped) return fmt::format("the slide couldn't be written again: {}", zipped.error());
  // In place: the copy keeps its one file.
  std::ofstream out(slide_copy, std::ios::binary | std::ios::trunc);
  out.write(zipped->data(), static_cast<std::streamsize>(zipped->size()));
  out.close();
  if (!out) return std::string("the slide couldn't be written again");
  return std::nullopt;
}

}  // namespace corvella::sandbox
