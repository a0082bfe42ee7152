// The deck host: the one table through which the agents' tool dispatcher reads and changes the
// open presentation. Twenty operations in a fixed slot order; every fallible one answers one
// whole text meant for the agent ("PowerPoint: " and the object model's message, "PowerPoint is
// not available", or the operation's own text), and a batch of shape edits answers per-shape
// notes while the batch goes on.
//
// `BridgeDeckHost` holds nothing: every operation starts from the UI thread's application object
// and releases what it obtained before it returns. Operations whose owners are not built yet
// answer "<operation> is not available yet" (the two without an error answer give their absent
// or empty value). Files handed to the program or taken from it (slide pictures, deck copies) live
// in the process's private temporary folder and are deleted after use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/deck_copy.h"
#include "bridge/slides.h"
#include "check/template_check.h"
#include "json/json.h"
#include "slide_tools/look.h"
#include "slide_tools/shape_description.h"
#include "template/styles.h"
#include "template/template_index.h"

namespace corvella::windows {

template <class T>
using DeckResult = std::expected<T, std::string>;

struct DeckIdentity {
  std::string full_name;
  std::string name;  // the full name again when `Name` can't be read
  std::string tag;   // the deck's `CORVELLA_DECK` tag; "" when missing or unreadable
  bool operator==(const DeckIdentity&) const = default;
};

// What shows that the active deck is as it was at an earlier read: it has no unsaved change
// (`Saved` reads true) and its file (at `FullName`) has the same size and time of last writing;
// or it has one, and the program has taken no input for its windows since (a deck with an
// unsaved change can change in ways no read shows, a picture's image replaced at the same size,
// but only by its user's doing: program_input.h). Without the input watch such a deck has no
// mark.
struct SavedDeckMark {
  std::string full_name;
  std::uintmax_t file_size = 0;  // 0 when there is no file at `full_name`
  std::int64_t file_time = 0;    // the file's last writing in its clock's ticks; 0 without one
  bool saved = true;
  std::uint64_t program_input = 0;  // for a deck with an unsaved change: program_input_count()
  bool operator==(const SavedDeckMark&) const = default;
};

struct SlideFacts {
  // The slide's `CustomLayout.Name` and its `Design.Name` (the master); "" when unreadable.
  std::string layout_name;
  std::string design_name;
  // Its master's place among the deck's (`Design.Index`, from 1); 0 when unreadable. Masters
  // may share a name: the place says which is the slide's own.
  std::int32_t design_index = 0;
  std::vector<ShapeDescription> shapes;
  std::int32_t slide_id = 0;
  std::int32_t number = 0;
  std::int32_t slide_count = 0;
  float width = 0;
  float height = 0;
  // An empty object here; the agents' slide answer stores its layout's facts in it.
  json::Value layout_facts = json::Value::object();
  bool operator==(const SlideFacts&) const = default;
};

struct ShapeEdit {
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
  bool delete_shape = false;
  Look look;  // its frame fields may be set
  bool operator==(const ShapeEdit&) const = default;
};

enum class NewKind : std::uint8_t { text_box, rectangle, rounded_rectangle, oval, line };

struct NewShape {
  NewKind kind = NewKind::text_box;
  std::optional<float> left;
  std::optional<float> top;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<std::string> name;
  Look look;  // its frame fields are unset
  bool operator==(const NewShape&) const = default;
};

struct ToolRunResult {
  std::vector<std::int32_t> ids;       // selected after the tool ran, in selection order
  std::optional<std::string> message;  // the tool's last notice
  bool operator==(const ToolRunResult&) const = default;
};

// The look settings kept for a template are the templates' own record.
using templates::Styles;

class DeckHost {
 public:
  virtual ~DeckHost() = default;
  /* 0 */ virtual std::optional<DeckIdentity> deck_identity() const = 0;
  /* 1 */ virtual DeckResult<void> tag_new_chat_deck(std::string_view tag) const = 0;
  /* 2 */ virtual std::optional<templates::SharedTemplateIndex> current_deck_template() const = 0;
  /* 3 */ virtual Styles template_look_roles(std::uint64_t template_fingerprint) const = 0;
  /* 4 */ virtual DeckResult<SlideFacts> read_slide_facts(std::int32_t slide_id) const = 0;
  /* 5 */ virtual DeckResult<std::int32_t> current_slide_index() const = 0;
  /* 6 */ virtual DeckResult<std::vector<std::uint8_t>> slide_picture(
      std::int32_t slide_id, std::int32_t width_pixels) const = 0;
  /* 7 */ virtual DeckResult<std::vector<ShapeDescription>> describe_selection() const = 0;
  /* 8 */ virtual DeckResult<std::vector<std::string>> replace_slide_shapes(
      const std::vector<ShapeEdit>& edits) const = 0;
  /* 9 */ virtual DeckResult<ShapeDescription> insert_new_shapes(std::int32_t slide_id,
                                                                 const NewShape& shape) const = 0;
  /* 10 */ virtual DeckResult<ToolRunResult> select_on_slide(
      std::int32_t slide_id, const std::vector<std::int32_t>& shape_ids,
      std::string_view tool_command) const = 0;
  /* 11 */ virtual DeckResult<std::vector<CheckFinding>> slide_template_findings(
      std::int32_t slide_id) const = 0;
  /* 12 */ virtual DeckResult<DeckCopy> save_deck_copy() const = 0;
  /* 13 */ virtual DeckResult<std::int32_t> insert_slide_from_file(std::string_view deck_full_name,
                                                                   std::string_view file_path,
                                                                   std::int32_t position) const = 0;
  /* 14 */ virtual DeckResult<std::int32_t> slide_at_index(std::int32_t number) const = 0;
  /* 15 */ virtual DeckResult<std::int32_t> slide_index(std::int32_t slide_id) const = 0;
  /* 16 */ virtual DeckResult<std::int32_t> replace_slide_from_file(
      std::string_view deck_full_name, std::string_view file_path, std::int32_t slide_id) const = 0;
  /* 17 */ virtual void deck_log(std::string_view text) const = 0;
  // None unless the deck is known to have no unsaved change (a host that can't tell has none).
  /* 18 */ virtual std::optional<SavedDeckMark> saved_deck_mark() const { return std::nullopt; }
  // Takes back the last change made through this table (its one undo entry), as the program's
  // Undo does; a host without one answers "undo is not available".
  /* 19 */ virtual DeckResult<void> undo_last_change() const {
    return std::unexpected(std::string("undo is not available"));
  }
};

class BridgeDeckHost final : public DeckHost {
 public:
  std::optional<DeckIdentity> deck_identity() const override;
  DeckResult<void> tag_new_chat_deck(std::string_view tag) const override;
  std::optional<templates::SharedTemplateIndex> current_deck_template() const override;
  Styles template_look_roles(std::uint64_t template_fingerprint) const override;
  DeckResult<SlideFacts> read_slide_facts(std::int32_t slide_id) const override;
  DeckResult<std::int32_t> current_slide_index() const override;
  DeckResult<std::vector<std::uint8_t>> slide_picture(std::int32_t slide_id,
                                                      std::int32_t width_pixels) const override;
  DeckResult<std::vector<ShapeDescription>> describe_selection() const override;
  DeckResult<std::vector<std::string>> replace_slide_shapes(
      const std::vector<ShapeEdit>& edits) const override;
  DeckResult<ShapeDescription> insert_new_shapes(std::int32_t slide_id,
                                                 const NewShape& shape) const override;
  DeckResult<ToolRunResult> select_on_slide(std::int32_t slide_id,
                                            const std::vector<std::int32_t>& shape_ids,
                                            std::string_view tool_command) const override;
  DeckResult<std::vector<CheckFinding>> slide_template_findings(
      std::int32_t slide_id) const override;
  DeckResult<DeckCopy> save_deck_copy() const override;
  DeckResult<std::int32_t> insert_slide_from_file(std::string_view deck_full_name,
                                                  std::string_view file_path,
                                                  std::int32_t position) const override;
  DeckResult<std::int32_t> slide_at_index(std::int32_t number) const override;
  DeckResult<std::int32_t> slide_index(std::int32_t slide_id) const override;
  DeckResult<std::int32_t> replace_slide_from_file(std::string_view deck_full_name,
                                                   std::string_view file_path,
                                                   std::int32_t slide_id) const override;
  void deck_log(std::string_view text) const override;
  std::optional<SavedDeckMark> saved_deck_mark() const override;
  DeckResult<void> undo_last_change() const override;
};

// The text of an operation whose owner is not built yet: "{} is not available yet".
std::string not_available_yet(std::string_view operation);

// The shape reference the agents use: "s", the slide id, ":", the shape id (s268:7).
std::string format_shape_ref(std::int32_t slide_id, std::int32_t shape_id);

// Shows slide `number` in the active window (`ActiveWindow`, `View`, `GotoSlide`).
DeckResult<void> goto_slide(IDispatch* application, std::int32_t number);

// The shape with that `Id` in a shapes collection, descending into groups after a group's own id
// did not match: the shape, nothing, or the first failed call.
DispatchResult<std::optional<ComPtr<IDispatch>>> find_shape_in(IDispatch* shapes,
                                                               std::int32_t shape_id);

// The slide tools' `describe_shape` of each shape with the ids of the selected ones (nothing: the
// selection could not be read), in order.
std::vector<ShapeDescription> describe_slide_shapes(
    std::span<const ComPtr<IDispatch>> shapes,
    std::optional<std::span<const std::int32_t>> selected_ids);

// The width x height in pixels a slide picture `width` pixels wide is asked at: the slide's
// proportions, rounded half away from zero and kept within 32 bits (a slide width below 1 counts
// as 1; not a number gives 0).
std::int32_t slide_picture_height(std::int32_t width, float slide_width, float slide_height);

}  // namespace corvella::windows
