#include "library/standin_catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

namespace corvella::windows {
namespace {

StandinLook counted(std::string name, std::string kind, unsigned fewest, unsigned most,
                    unsigned default_count, std::string drawing, std::string options = {}) {
  return StandinLook{std::move(name), std::move(kind),   std::move(options), fewest, most,
                     default_count,   std::move(drawing)};
}

std::vector<StandinComponent> build_catalogue() {
  std::vector<StandinComponent> catalogue;
  catalogue.push_back(StandinComponent{
      "agenda",
      "agenda",
      "3-6 parts of a meeting, one of them stressed",
      {"'Welcome'", "('Results', '10 min')", "('Plans', 'Anna')", "'Questions'",
       "('Budget', '15 min')", "'Wrap-up'"},
      {},
      {StandinLook{"List", std::nullopt, {}, 3, 6, 4, "list"},
       StandinLook{"Stressed", std::nullopt, "emphasis=1", 3, 6, 4, "list-stressed"}}});
  catalogue.push_back(StandinComponent{
      "kpis",
      "kpis",
      "2-8 key figures, each with an icon",
      {"('4.2m', 'Revenue', '+12%')", "('38%', 'Margin', '-2 pt')", "('1.9k', 'Clients', '+8%')",
       "('92', 'NPS', '+4')", "('27', 'Markets', '+3')", "('6.1d', 'Lead time', '-0.8d')",
       "('14%', 'Churn', '-1 pt')", "('310', 'Staff', '+22')"},
      {},
      {counted("Tiles", "tiles", 2, 8, 4, "tiles"), counted("Cards", "cards", 2, 6, 4, "cards"),
       counted("Ledger", "ledger", 2, 5, 4, "ledger"), counted("Hero", "hero", 3, 8, 4, "hero")}});
  catalogue.push_back(StandinComponent{"process",
                                       "process",
                                       "2-7 steps in order: chevrons, circles, a ring or a shutter",
                                       {"'Discover'", "'Design'", "('Build', 'Two sprints')",
                                        "'Test'", "'Launch'", "'Measure'", "'Improve'"},
                                       {},
                                       {counted("Chevrons", "chevrons", 2, 7, 4, "chevrons"),
                                        counted("Circles", "circles", 2, 7, 4, "circles"),
                                        counted("Cycle", "cycle", 3, 7, 4, "ring"),
                                        counted("Segments", "segments", 3, 6, 4, "shutter")}});
  catalogue.push_back(StandinComponent{
      "timeline",
      "timeline",
      "2-6 milestones along a line or a road",
      {"('2021', 'Idea')", "('2022', 'Pilot')", "('2023', 'Rollout', 'Five countries')",
       "('2024', 'Scale')", "('2025', 'Platform')", "('2026', 'Partners')"},
      {},
      {counted("Line", "line", 2, 6, 4, "line", "reached=1"),
       counted("Alternating", "alternating", 3, 6, 4, "alternating", "reached=1"),
       counted("Road", "road", 3, 5, 4, "road", "reached=1")}});
  catalogue.push_back(StandinComponent{
      "swot",
      "swot",
      "strengths, weaknesses, opportunities and threats in four quadrants",
      {},
      "['Brand', 'Reach'], ['Cost'], ['Asia'], ['New rivals']",
      {StandinLook{"Grid", "grid", {}, std::nullopt, std::nullopt, std::nullopt, "grid"},
       StandinLook{"Labeled", "labeled", {}, std::nullopt, std::nullopt, std::nullopt, "labeled"},
       StandinLook{"Petals", "petals", {}, std::nullopt, std::nullopt, std::nullopt, "petals"},
       StandinLook{"Wheel", "wheel", {}, std::nullopt, std::nullopt, std::nullopt, "wheel"}}});
  catalogue.push_back(StandinComponent{
      "pillars",
      "columns",
      "2-5 pillars under a roof, or columns side by side",
      {"'People'", "'Process'", "'Tools'", "'Data'", "'Culture'"},
      {},
      {counted("Pillars", "pillars", 2, 5, 3, "pillars", "roof='Operating model', base='Values'"),
       counted("Cards", "cards", 2, 5, 3, "columns"),
       counted("Split", "split", 2, 4, 3, "split")}});
  return catalogue;
}

bool counts_range(std::string_view word) {
  const std::size_t dash = word.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == word.size()) return false;
  auto digits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  };
  return digits(word.substr(0, dash)) && digits(word.substr(dash + 1));
}

bool ends_the_label(std::string_view word) {
  static constexpr std::array<std::string_view, 10> stops = {"a",   "in",  "of",   "or",   "one",
                                                             "the", "and", "with", "each", "side"};
  return std::find(stops.begin(), stops.end(), word) != stops.end();
}

}  // namespace

const std::vector<StandinComponent>& standin_catalogue() {
  static const std::vector<StandinComponent> catalogue = build_catalogue();
  return catalogue;
}

std::string library_display_name(const std::string& name) {
  if (name == "kpis") return "KPIs";
  if (name == "swot") return "SWOT";
  std::string title = name;
  std::replace(title.begin(), title.end(), '_', ' ');
  if (!title.empty())
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title;
}

std::vector<unsigned> component_counts(const StandinComponent& component) {
  std::vector<unsigned> counts;
  for (const StandinLook& look : component.looks) {
    if (!look.fewest || !look.most) continue;
    for (unsigned count = *look.fewest; count <= *look.most; ++count)
      counts.push_back(count);
  }
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

std::string count_label(const std::string& description) {
  std::istringstream words(description);
  std::string word;
  if (!(words >> word) || !counts_range(word)) return {};
  std::vector<std::string> kept;
  while (words >> word) {
    const std::size_t end = word.find_last_not_of(",:;");
    const bool trimmed = end + 1 != word.size();
    word.erase(end == std::string::npos ? 0 : end + 1);
    if (ends_the_label(word)) break;
    kept.push_back(word);
    if (trimmed) break;
  }
  std::string label;
  for (const std::string& kept_word : kept)
    label += (label.empty() ? "" : " ") + kept_word;
  if (!label.empty())
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

bool look_fits(const StandinLook& look, std::optional<unsigned> count) {
  if (!count) return true;
  return look.fewest && look.most && *count >= *look.fewest && *count <= *look.most;
}

std::string look_takes(const StandinLook& look) {
  if (!look.fewest || !look.most) return {};
  if (*look.fewest == *look.most) return fmt::format("{}", *look.fewest);
  return fmt::format("{}\u2013{}", *look.fewest, *look.most);
}

std::optional<unsigned> shown_count(const StandinLook& look, std::optional<unsigned> wanted) {
  if (!look.fewest || !look.most) return std::nullopt;
  const unsigned count = wanted.value_or(look.default_count.value_or(*look.fewest));
  return std::clamp(count, *look.fewest, *look.most);
}

std::string standin_preview_id(std::size_t component, std::size_t look,
                               std::optional<unsigned> count) {
  return fmt::format("{}/{}/{}", component, look, count.value_or(0));
}

std::string look_code(const StandinComponent& component, const StandinLook& look,
                      std::optional<unsigned> count) {
  std::vector<std::string> arguments;
  if (!component.fixed_arguments.empty()) {
    arguments.push_back(component.fixed_arguments);
  } else {
    const std::size_t n =
        std::min<std::size_t>(shown_count(look, count).value_or(0), component.items.size());
    std::string items = "[";
    for (std::size_t at = 0; at < n; ++at)
      items += (at > 0 ? ", " : "") + component.items[at];
    arguments.push_back(items + "]");
  }
  if (!look.options.empty()) arguments.push_back(look.options);
  if (look.kind) arguments.push_back(fmt::format("kind='{}'", *look.kind));
  std::string joined;
  for (const std::string& argument : arguments)
    joined += (joined.empty() ? "" : ", ") + argument;
  return fmt::format("from components import {0}\n{0}({1})\n", component.function, joined);
}

std::vector<ComponentEntry> component_entries(const std::vector<StandinComponent>& catalogue) {
  std::vector<ComponentEntry> entries;
  for (std::size_t at = 0; at < catalogue.size(); ++at) {
    const StandinComponent& component = catalogue[at];
    const StandinLook& first = component.looks.front();
    entries.push_back(ComponentEntry{library_display_name(component.name), component.description,
                                     standin_preview_id(at, 0, shown_count(first, std::nullopt))});
  }
  return entries;
}

LibrarySelection pick_component(const std::vector<StandinComponent>& catalogue,
                                const LibrarySelection& current, int index) {
  const auto at = static_cast<std::size_t>(std::max(index, 0));
  if (at >= catalogue.size()) return current;
  return LibrarySelection{at, catalogue[at].looks.front().default_count};
}

LibrarySelection pick_count(const std::vector<StandinComponent>& catalogue,
                            const LibrarySelection& current, int index) {
  if (!current.component || *current.component >= catalogue.size()) return current;
  const std::vector<unsigned> counts = component_counts(catalogue[*current.component]);
  const auto at = static_cast<std::size_t>(std::max(index, 0));
  if (at >= counts.size()) return current;
  return LibrarySelection{current.component, counts[at]};
}

LibraryFields library_fields(const std::vector<StandinComponent>& catalogue,
                             const LibrarySelection& selection) {
  LibraryFields fields;
  if (!selection.component || *selection.component >= catalogue.size()) return fields;
  const std::size_t chosen = *selection.component;
  const StandinComponent& component = catalogue[chosen];
  fields.chosen_component = static_cast<int>(chosen);
  fields.component_title = library_display_name(component.name);
  fields.description = component.description;
  fields.count_label = count_label(component.description);
  const std::vector<unsigned> counts = component_counts(component);
  for (std::size_t at = 0; at < counts.size(); ++at) {
    fields.count_choices.push_back(fmt::format("{}", counts[at]));
    if (selection.count == counts[at]) fields.picked_count = static_cast<int>(at);
  }
  for (std::size_t at = 0; at < component.looks.size(); ++at) {
    const StandinLook& look = component.looks[at];
    fields.looks.push_back(
        LookEntry{standin_preview_id(chosen, at, shown_count(look, selection.count)), look.name,
                  look_takes(look), look_fits(look, selection.count)});
  }
  return fields;
}

std::optional<LibraryInsert> look_insert(const std::vector<StandinComponent>& catalogue,
                                         const LibrarySelection& selection, int look) {
  if (!selection.component || *selection.component >= catalogue.size()) return std::nullopt;
  const StandinComponent& component = catalogue[*selection.component];
  const auto at = static_cast<std::size_t>(std::max(look, 0));
  if (at >= component.looks.size()) return std::nullopt;
  const StandinLook& chosen = component.looks[at];
  if (!look_fits(chosen, selection.count)) return std::nullopt;
  return LibraryInsert{component.name, look_code(component, chosen, selection.count)};
}

}  // namespace corvella::windows
