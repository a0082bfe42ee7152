/*
 * Gives the caller a presentation file on disk to read: the user's own file when it is saved and
 * usable, otherwise a temporary copy written by the program. The result carries a flag telling the
 * two apart, and only a file marked as copied is deleted when its owner is destroyed or assigned
 * over. Moving hands that duty on, so one owner at a time deletes the file.
 */
#include "bridge/deck_copy.h"

#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include "core/ascii.h"
#include "system/process_temp.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t open_xml_presentation = 24;

bool presentation_file_extension(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  for (std::string_view known : {".pptx", ".pptm", ".potx", ".potm"}) {
    if (core::equal_ignoring_ascii_case(extension, known)) return true;
  }
  return false;
}

DispatchError copy_folder_error(const std::error_code& error) {
  return DispatchError{
      E_FAIL, oleauto::make_error_info(
                  {.description = fmt::format("the temporary folder: {}", error.message())})};
}

void delete_copy(const DeckCopy& copy) {
  // The user's own file has `copied` false and must never get past this line.
  if (!copy.copied || copy.path.empty()) return;
  std::error_code ignored;
  // The error-code overload doesn't throw on a file that is locked or already gone, which matters
  // because the destructor comes through here.
  std::filesystem::remove(copy.path, ignored);
}

}  // namespace

DeckCopy::~DeckCopy() {
  delete_copy(*this);
}

// Clearing the source's flag keeps its destructor from deleting the file that now belongs here.
DeckCopy::DeckCopy(DeckCopy&& other) noexcept
    : path(std::move(other.path)), copied(std::exchange(other.copied, false)) {
  other.path.clear();
}

DeckCopy& DeckCopy::operator=(DeckCopy&& other) noexcept {
  if (this == &other) return *this;
  // The old file has to go before `path` is overwritten, as its name is lost afterwards.
  delete_copy(*this);
  path = std::move(other.path);
  copied = std::exchange(other.copied, false);
  other.path.clear();
  return *this;
}

DispatchResult<DeckCopy> save_template_copy(IDispatch* presentation, std::string_view short_name) {
  auto saved = dispatch_get_i32(presentation, "Saved");
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Unsaved edits are missing from the file on disk, so only a presentation without them can be
  // used in place.
  if (*saved != 0) {
    if (auto full_name = dispatch_get_string(presentation, "FullName")) {
      const std::filesystem::path own(*full_name);
      std::error_code ec;
      if (presentation_file_extension(own) && std::filesystem::is_regular_file(own, ec)) {
        return DeckCopy(std::move(*full_name), false);
      }
    }
  }

  auto file = corvella_system::make_process_temp_file(short_name, ".pptx");
  if (!file) return std::unexpected(copy_folder_error(file.error()));
  // The copy owns the file from here, so a failed save leaves nothing behind.
  DeckCopy copy(file->string(), true);
  // Arguments stand in call order here; `dispatch_call` reverses them for `Invoke`.
  const Variant args[] = {Variant::text(copy.path), Variant::i4(open_xml_presentation)};
  auto written = dispatch_call(presentation, "SaveCopyAs", invoke_method, args);
  if (!written) return std::unexpected(std::move(written.error()));
  return copy;
}

}  // namespace corvella::windows
