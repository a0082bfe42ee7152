/*
 * Walks the entry names of a zip package and picks out those under the tags folder of a
 * presentation. next_tag_part pulls names from a PackageEntries cursor, which decodes each through
 * zip_entry_name: valid UTF-8 stays as it is, and other bytes are read as code page 437. The
 * cursor only moves forward, so another next_tag_part call goes on after the part found last.
 */
#include "agent/tools/tag_parts.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <memory>

#include "json/utf8.h"

namespace corvella::agent {
namespace {

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::optional<std::string> from_code_page_437(std::string_view stored) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open("ibm-437", &status));
  if (U_FAILURE(status)) return std::nullopt;
  // Every byte has a character in code page 437: a substitution would mean a broken converter.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text(stored.data(), static_cast<std::int32_t>(stored.size()), converter.get(),
                          status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string name;
  text.toUTF8String(name);
  return name;
}

}  // namespace

PackageEntries::PackageEntries(struct zip* archive) : archive_(archive) {
  count_ = archive == nullptr ? 0 : zip_get_num_entries(archive, 0);
}

std::optional<std::string> PackageEntries::next_name() {
  while (next_ < count_) {
    // The cursor advances before the entry is read, so one that is skipped or fails to decode is
    // not tried again.
    const auto index = static_cast<zip_uint64_t>(next_++);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The raw bytes: libzip's own guess would take names that are not UTF-8 for its own reading.
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr)
      continue;
    if (auto name = zip_entry_name(stat.name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> zip_entry_name(std::string_view stored) {
  if (json::utf8::is_valid(stored)) return std::string(stored);
  return from_code_page_437(stored);
}

bool is_tag_part_name(std::string_view name) {
  // The slash must be the ninth character: "ppt/tags/tag1.xml" passes and "ppt/tagsList.xml" does
  // not.
  return name.size() > 8 && name.starts_with("ppt/tags") && name[8] == '/';
}

std::optional<std::string> next_tag_part(PackageEntries& entries) {
  while (auto name = entries.next_name()) {
    if (is_tag_part_name(*name)) return name;
  }
  return std::nullopt;
}

}  // namespace corvella::agent
