// A file that holds the active deck for readers outside the object model (the template's reader,
// the Python runner): the deck's own saved file when it is saved as it stands, else a copy the
// program saves into the process's private temporary folder.
//
//   auto copy = save_template_copy(presentation, "build");  // DispatchResult<DeckCopy>
//   read_deck_package(copy->path);
//   // dropping `copy` deletes a saved copy; the deck's own file is never touched
#pragma once

#include <string>
#include <string_view>

#include "bridge/dispatch.h"

namespace corvella::windows {

class DeckCopy {
 public:
  DeckCopy() = default;
  DeckCopy(std::string path, bool copied) : path(std::move(path)), copied(copied) {}
  // A copy is deleted when dropped; a failure to delete is ignored.
  ~DeckCopy();
  DeckCopy(DeckCopy&& other) noexcept;
  DeckCopy& operator=(DeckCopy&& other) noexcept;
  DeckCopy(const DeckCopy&) = delete;
  DeckCopy& operator=(const DeckCopy&) = delete;

  std::string path;
  bool copied = false;  // a copy saved for the caller, not the deck's own file
};

// A file to read the presentation from. When `Saved` is set and `FullName` names an existing
// .pptx, .pptm, .potx or .potm file (any letter case), that file, not copied. Otherwise
// `SaveCopyAs` (file format 24, the Open XML presentation) into a new file "{short_name}-XXXXXX.pptx"
// of the process's private temporary folder, copied. A failed read of `Saved`, a failed save or
// a folder that cannot be made is the failure.
DispatchResult<DeckCopy> save_template_copy(IDispatch* presentation, std::string_view short_name);

}  // namespace corvella::windows
