// A STAND-IN for the slide library's catalogue, until the real one (its components read from the
// shipped catalogue file and the design guide's descriptions) lands: six components (agenda, KPIs,
// process, timeline, SWOT, pillars), each with two to four looks and, for all but SWOT, a range
// of item counts. It answers what the library window asks the way the real catalogue will:
//
//   const auto& catalogue = standin_catalogue();
//   LibrarySelection picked = pick_component(catalogue, 1);        // kpis, 4 items
//   LibraryFields shown = library_fields(catalogue, picked);       // count row and look tiles
//   picked = pick_count(catalogue, picked, 0);                     // 2 items: "hero" does not fit
//   std::optional<LibraryInsert> insert = look_insert(catalogue, picked, 0);
//
// Counts are whole numbers of items; a look offers every count from its fewest to its most. The
// previews are named `standin_preview_id` and drawn by `library/library_previews.h`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "library/library_host.h"

namespace corvella::windows {

struct StandinLook {
  std::string name;                 // shown on the tile ("Tiles", "Road")
  std::optional<std::string> kind;  // passed as kind=; none for a plain look
  std::string options;              // further arguments of the call ("emphasis=1"), may be empty
  std::optional<unsigned> fewest;   // none: the look has one sample and no count
  std::optional<unsigned> most;
  std::optional<unsigned> default_count;
  std::string drawing;  // how its preview is drawn: "tiles", "chevrons", "ring", ...
};

struct StandinComponent {
  std::string name;      // "kpis"; names the component in log lines
  std::string function;  // the drawing function its call code imports
  std::string description;
  std::vector<std::string> items;  // Python literals of sample items, enough for the most counts
  std::string fixed_arguments;     // a call that takes no item list (swot) gives these instead
  std::vector<StandinLook> looks;
};

const std::vector<StandinComponent>& standin_catalogue();

// "KPIs" for kpis, "SWOT" for swot; otherwise underscores become spaces and the first letter is
// upper-cased.
std::string library_display_name(const std::string& name);

// Every count any look offers, ascending, without repeats; empty for a component without counts.
std::vector<unsigned> component_counts(const StandinComponent& component);
// What the counts count, read from a description that opens with a range ("2-8 key figures,
// each with an icon" gives "Key figures"); empty when the description states no range.
std::string count_label(const std::string& description);
// No count chosen, or the look offers it.
bool look_fits(const StandinLook& look, std::optional<unsigned> count);
// The counts the look offers as a caption reads them: "2–4", "3"; empty without counts.
std::string look_takes(const StandinLook& look);
// The count of the look's sample shown for a wanted count (else the look's default): the nearest
// one it offers; none for a look without counts.
std::optional<unsigned> shown_count(const StandinLook& look, std::optional<unsigned> wanted);
// The image provider's id of a preview: "<component>/<look>/<count>" (count 0: none).
std::string standin_preview_id(std::size_t component, std::size_t look,
                               std::optional<unsigned> count);

// The Python code that draws the component in the look with that many items.
std::string look_code(const StandinComponent& component, const StandinLook& look,
                      std::optional<unsigned> count);

// What the user has picked in one library window.
struct LibrarySelection {
  std::optional<std::size_t> component;
  std::optional<unsigned> count;
  bool operator==(const LibrarySelection&) const = default;
};

// One row of the component list.
struct ComponentEntry {
  std::string title;
  std::string description;
  std::string preview;  // image provider id
  bool operator==(const ComponentEntry&) const = default;
};
// One look tile.
struct LookEntry {
  std::string preview;
  std::string look_name;
  std::string takes;
  bool fits = true;
  bool operator==(const LookEntry&) const = default;
};

// What the window shows for a selection.
struct LibraryFields {
  int chosen_component = -1;
  std::string component_title;
  std::string description;
  std::string count_label;
  std::vector<std::string> count_choices;
  int picked_count = -1;  // the chosen count's place among the choices
  std::vector<LookEntry> looks;
  bool operator==(const LibraryFields&) const = default;
};

std::vector<ComponentEntry> component_entries(const std::vector<StandinComponent>& catalogue);

// A component picked (a negative index counts as 0): its first look's default count is chosen.
// An index past the list leaves the selection as it was.
LibrarySelection pick_component(const std::vector<StandinComponent>& catalogue,
                                const LibrarySelection& current, int index);
// A count picked by its place among the component's counts; out of range leaves the selection.
LibrarySelection pick_count(const std::vector<StandinComponent>& catalogue,
                            const LibrarySelection& current, int index);
LibraryFields library_fields(const std::vector<StandinComponent>& catalogue,
                             const LibrarySelection& selection);
// The insert a click on the look asks for; none without a chosen component, for a look past the
// list or one that does not offer the chosen count.
std::optional<LibraryInsert> look_insert(const std::vector<StandinComponent>& catalogue,
                                         const LibrarySelection& selection, int look);

}  // namespace corvella::windows
