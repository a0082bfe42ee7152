// The library window's answers over the shipped catalogue.
#include "library/library_panel.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>

#include "agent/library/call_code.h"
#include "agent/library/sizes.h"

namespace corvella::library_panel {

namespace {

// Words that end a count label without being part of it.
constexpr std::array<std::string_view, 10> label_stop_words{"a",   "in",  "of",   "or",   "one",
                                                            "the", "and", "with", "each", "side"};

const LibraryComponent* chosen(std::span<const LibraryComponent> components,
                               const LibrarySelection& selection) {
  if (!selection.component || *selection.component >= components.size()) return nullptr;
  return &components[*selection.component];
}

std::size_t from_index(int index) {
  return index < 0 ? 0 : static_cast<std::size_t>(index);
}

}  // namespace

QImage PreviewImages::image(std::span<const unsigned char> png) {
  std::lock_guard guard(lock_);
  if (const auto found = images_.find(png.data()); found != images_.end()) return found->second;
  QImage decoded;
  if (!png.empty() && decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                           static_cast<int>(png.size())))
    decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
  else
    decoded = QImage();
  images_.emplace(png.data(), decoded);
  return decoded;
}

std::size_t PreviewImages::decoded() const {
  std::lock_guard guard(lock_);
  return images_.size();
}

std::string capitalize_first(std::string_view text) {
  QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (wide.isEmpty()) return {};
  const qsizetype first = wide.at(0).isHighSurrogate() && wide.size() > 1 ? 2 : 1;
  wide = wide.left(first).toUpper() + wide.mid(first);
  return wide.toStdString();
}

std::string library_display_name(std::string_view name) {
  if (name == "kpis") return "KPIs";
  if (name == "swot") return "SWOT";
  std::string spaced(name);
  std::ranges::replace(spaced, '_', ' ');
  return capitalize_first(spaced);
}

std::vector<std::uint64_t> component_counts(const LibraryComponent& component) {
  std::vector<std::uint64_t> counts;
  for (const LibraryLook& look : component.looks)
    for (const auto& size : look.sizes)
      if (size.count) counts.push_back(*size.count);
  std::ranges::sort(counts);
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

std::string count_label(const LibraryComponent& component) {
  if (!component.count_range) return {};
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  const QStringList words =
      QString::fromStdString(component.description).split(spaces, Qt::SkipEmptyParts);
  std::vector<std::string> kept;
  for (qsizetype i = 1; i < words.size(); ++i) {
    std::string word = words[i].toStdString();
    const std::size_t before = word.size();
    while (!word.empty() && (word.back() == ',' || word.back() == ':' || word.back() == ';'))
      word.pop_back();
    if (std::ranges::find(label_stop_words, word) != label_stop_words.end()) break;
    kept.push_back(word);
    if (word.size() != before) break;
  }
  std::string label;
  for (const std::string& word : kept)
    label += (label.empty() ? "" : " ") + word;
  return capitalize_first(label);
}

std::string look_title(const LibraryLook& look) {
  if (!look.kind) return {};
  if (*look.kind == "3d") return "3D";
  std::string title = *look.kind;
  std::ranges::replace(title, '-', ' ');
  return capitalize_first(title);
}

std::string look_note(const LibraryLook& look) {
  if (look.sizes.empty()) return {};
  const auto first = look.sizes.front().count;
  const auto last = look.sizes.back().count;
  if (!first || !last) return {};
  if (*first == *last) return std::to_string(*first);
  return std::to_string(*first) + "\u2013" + std::to_string(*last);
}

bool look_offers(const LibraryLook& look, std::optional<std::uint64_t> count) {
  return !count ||
         std::ranges::any_of(look.sizes, [&](const auto& size) { return size.count == count; });
}

std::vector<ComponentTile> library_component_tiles(std::span<const LibraryComponent> components,
                                                   PreviewImages& previews) {
  std::vector<ComponentTile> tiles;
  for (const LibraryComponent& component : components) {
    ComponentTile tile{
        library_display_name(component.name), capitalize_first(component.description), {}};
    if (!component.looks.empty()) {
      const LibraryLook& first = component.looks.front();
      tile.preview = previews.image(agent::nearest_library_size(first, first.count).preview);
    }
    tiles.push_back(std::move(tile));
  }
  return tiles;
}

LibrarySelection select_component(std::span<const LibraryComponent> components,
                                  const LibrarySelection& current, int index) {
  const std::size_t i = from_index(index);
  if (i >= components.size()) return current;
  const LibraryComponent& component = components[i];
  return {i, component.looks.empty() ? std::nullopt : component.looks.front().count};
}

LibrarySelection select_count(std::span<const LibraryComponent> components,
                              const LibrarySelection& current, int index) {
  const LibraryComponent* component = chosen(components, current);
  if (component == nullptr) return current;
  const auto counts = component_counts(*component);
  const std::size_t i = from_index(index);
  if (i >= counts.size()) return current;
  return {current.component, counts[i]};
}

LibraryPanelFields library_panel_fields(std::span<const LibraryComponent> components,
                                        const LibrarySelection& selection,
                                        PreviewImages& previews) {
  LibraryPanelFields fields;
  const LibraryComponent* component = chosen(components, selection);
  if (component == nullptr) return fields;
  for (const LibraryLook& look : component->looks) {
    LookRow row;
    row.enabled = look_offers(look, selection.count);
    row.title = look_title(look);
    row.preview = previews.image(agent::nearest_library_size(look, selection.count).preview);
    if (!row.enabled) row.note = look_note(look);
    fields.look_rows.push_back(std::move(row));
  }
  if (selection.count) {
    const auto counts = component_counts(*component);
    if (const auto found = std::ranges::find(counts, *selection.count); found != counts.end())
      fields.selected_count = static_cast<int>(found - counts.begin());
  }
  return fields;
}

std::optional<windows::LibraryInsert> insert_look(std::span<const LibraryComponent> components,
                                                  const LibrarySelection& selection, int index,
                                                  bool working) {
  const LibraryComponent* component = chosen(components, selection);
  if (component == nullptr) return std::nullopt;
  const std::size_t i = from_index(index);
  if (i >= component->looks.size() || working) return std::nullopt;
  const LibraryLook& look = component->looks[i];
  if (!look_offers(look, selection.count)) return std::nullopt;
  const auto& size = agent::nearest_library_size(look, selection.count);
  return windows::LibraryInsert{component->name,
                                agent::component_call_code(*component, look, size)};
}

}  // namespace corvella::library_panel
