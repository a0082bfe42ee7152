/*
 * Applies the chart changes a job has listed to its slide copy. The list is read back from the job
 * folder, the slide is unpacked into memory, the changes are made on those entries, and the result
 * is zipped over the same file. The file is written only after all earlier steps have succeeded,
 * so a failure before that leaves it untouched.
 */
#include "agent/tools/sandbox/slide_chart_workbooks.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "chart/package.h"
#include "chart/replaced_data.h"
#include "json/json.h"
#include "sandbox/read_back.h"

namespace corvella::sandbox {
namespace {

constexpr std::uint64_t changes_limit = 16u << 20;
// Bounds the unpacked bytes of all entries together, not of each one.
constexpr std::uint64_t slide_entry_limit = 256u << 20;

// Every entry of the package in its order, or why not.
std::expected<std::vector<chart::ZipEntry>, std::string> package_entries(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so `bytes` must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  // Copied before zip_error_fini, which may free the message.
  const std::string why = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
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
      // Counts what really comes out, so a small archive that unpacks to a huge size is stopped
      // midway.
      total += static_cast<std::uint64_t>(n);
      if (total > slide_entry_limit)
        return std::unexpected(std::string("the slide's parts are too large to read"));
      entry.data.append(chunk, static_cast<std::size_t>(n));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Nothing returned means success or nothing to do; a string is the reason for failure.
std::optional<std::string> write_slide_chart_workbooks(const std::filesystem::path& job_folder,
                                                       const std::filesystem::path& slide_copy) {
  auto listed = read_back_job_file(job_folder, slide_chart_changes_file, {.bytes = changes_limit});
  if (!listed) {
    // A job without a changes file simply changed no charts; other read faults are reported.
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
  auto changed = chart::write_slide_chart_changes(*entries, (*record)["changes"]);
  if (!changed) return changed.error();
  // No entry changed, so the copy keeps its exact bytes.
  if (!*changed) return std::nullopt;
  auto zipped = chart::zip_package(*entries);
  if (!zipped) return fmt::format("the slide couldn't be written again: {}", zipped.error());
  // In place: the copy keeps its one file.
  std::ofstream out(slide_copy, std::ios::binary | std::ios::trunc);
  out.write(zipped->data(), static_cast<std::streamsize>(zipped->size()));
  // Closed before the check, because buffered data may fail to reach the disk only at this point.
  out.close();
  if (!out) return std::string("the slide couldn't be written again");
  return std::nullopt;
}

}  // namespace corvella::sandbox
