// The library window's answers over the shipped catalogue (`agent::library_components()`): what
// picking a component, picking an item count and clicking a look show and do, and the decoded
// preview pictures of one window.
//
//   LibrarySelection picked = select_component(components, {}, 6);  // kpis, 4 items
//   LibraryPanelFields shown = library_panel_fields(components, picked, previews);
//   std::optional<LibraryInsert> insert = insert_look(components, picked, 0, /*working=*/false);
//
// UI thread only, like the window.
#pragma once

#include <QImage>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/library/catalogue.h"
#include "library/library_host.h"

namespace corvella::library_panel {

using agent::LibraryComponent;
using agent::LibraryLook;

// What the user has picked in one library window.
struct LibrarySelection {
  std::optional<std::size_t> component;
  std::optional<std::uint64_t> count;
  bool operator==(const LibrarySelection&) const = default;
};

// One window's decoded previews, keyed by the address of the built-in bytes (which never move).
// A picture that does not decode is kept as an empty image, so it is not tried again.
class PreviewImages {
 public:
  QImage image(std::span<const unsigned char> png);
  std::size_t decoded() const;

 private:
  mutable std::mutex lock_;
  std::map<const unsigned char*, QImage> images_;
};

// One look tile.
struct LookRow {
  QImage preview;
  std::string title;  // "Road up", "3D"; empty for a plain look
  std::string note;   // the counts the look offers when it does not offer the chosen one
  bool enabled = true;
};

struct LibraryPanelFields {
  std::vector<LookRow> look_rows;
  int selected_count = -1;  // the chosen count's place among `component_counts`
};

// Upper-cases the first character (ASCII or not) of a UTF-8 text.
std::string capitalize_first(std::string_view text);
// "KPIs" for kpis, "SWOT" for swot; otherwise underscores become spaces and the first letter is
// upper-cased ("vertical_timeline" gives "Vertical timeline").
std::string library_display_name(std::string_view name);
// Every count of every size, ascending, without repeats.
std::vector<std::uint64_t> component_counts(const LibraryComponent& component);
// What the counts count: "Key figures" for "2-8 key figures, each with an icon"; empty for a
// component whose description states no range.
std::string count_label(const LibraryComponent& component);
std::string look_title(const LibraryLook& look);
// "3", "2–4", or empty; only shown for a look that does not offer the chosen count.
std::string look_note(const LibraryLook& look);
bool look_offers(const LibraryLook& look, std::optional<std::uint64_t> count);

// One tile of the component list: the display name, the description with its first letter
// upper-cased, and the preview of the first look's sample at that look's own default count.
struct ComponentTile {
  std::string name;
  std::string description;
  QImage preview;
};
std::vector<ComponentTile> library_component_tiles(std::span<const LibraryComponent> components,
                                                   PreviewImages& previews);

// A component picked (negative counts as 0) with its first look's default count; an index past
// the list leaves the selection as it was.
LibrarySelection select_component(std::span<const LibraryComponent> components,
                                  const LibrarySelection& current, int index);
// A count picked by its place among `component_counts`; out of range leaves the selection.
LibrarySelection select_count(std::span<const LibraryComponent> components,
                              const LibrarySelection& current, int index);
LibraryPanelFields library_panel_fields(std::span<const LibraryComponent> components,
                                        const LibrarySelection& selection, PreviewImages& previews);
// What a click on look `index` hands to the insert action: none without a component, for a look
// past the list, while an insert is running, or for a look that does not offer the chosen count.
std::optional<windows::LibraryInsert> insert_look(std::span<const LibraryComponent> components,
                                                  const LibrarySelection& selection, int index,
                                                  bool working);

}  // namespace corvella::library_panel
