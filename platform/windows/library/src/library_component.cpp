/*
 * Shows the library window and turns what the user does in it into commands for the host. create()
 * builds the window, registers the preview provider and hands two row models to the QML root.
 * Picks go through library_panel functions that give a new selection, and show_fields() redraws
 * the counts and look tiles from it. Close, insert and styles requests leave through push_, while
 * the host's state comes back through show_host_state() and show_styles(). The conversion helpers
 * translate between host types and pane_ui types in both directions.
 */
#include "library/library_component.h"

#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "agent/library/catalogue.h"
#include "pane_ui/library_records.hpp"
#include "pane_ui/library_root.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/styles_model.hpp"
#include "pane_ui/ui_window.h"

namespace corvella::windows {
namespace {

using ComponentRows = pane_ui::RecordListModel<pane_ui::ComponentRow>;
using LookRows = pane_ui::RecordListModel<pane_ui::LookTileData>;

QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

QString preview_address(const std::string& id) {
  return QStringLiteral("image://library/") + text_of(id);
}

// The reference belongs to the window and is good only as long as the window is. A root of another
// type throws, which create() turns into its error text.
pane_ui::LibraryRoot& library_root(const pane_ui::UiWindow& window) {
  auto* root = qobject_cast<pane_ui::LibraryRoot*>(window.root());
  if (root == nullptr) throw std::runtime_error("the library window has no library root");
  return *root;
}

// The host's saved settings as the styles model keeps the user's choices, and back.
pane_ui::StyleChoices style_choices(const templates::Styles& saved) {
  pane_ui::StyleChoices choices;
  choices.corner = saved.radius;
  for (const auto& [role, text] : saved.roles)
    choices.colors[static_cast<int>(role)] = text_of(text);
  // A setting the host holds no value for is skipped, so the field keeps what a new StyleChoices
  // starts with. Filled is 1 and every other look is 0; saved_styles() reads the same numbers
  // back.
  if (saved.look) choices.panel_style = *saved.look == templates::LookKind::filled ? 1 : 0;
  if (saved.shadow) choices.shadow = static_cast<std::uint8_t>(*saved.shadow);
  return choices;
}

// The way back from style_choices(). Colour roles outside 0 to 3 are dropped before the cast: an
// entry for role 4 isn't saved.
templates::Styles saved_styles(const pane_ui::StyleChoices& choices) {
  templates::Styles saved;
  saved.radius = choices.corner;
  for (const auto& [role, text] : choices.colors)
    if (role >= 0 && role <= 3)
      saved.roles[static_cast<templates::LookRole>(role)] = text.toStdString();
  if (choices.panel_style != pane_ui::panel_style_unchosen)
    saved.look =
        choices.panel_style == 1 ? templates::LookKind::filled : templates::LookKind::light;
  // The unchosen mark is tested before the clamp, so it is never stored as a level. A choice above
  // 3 is stored as 3.
  if (choices.shadow != pane_ui::shadow_unchosen)
    saved.shadow = static_cast<templates::ShadowLevel>(std::min<int>(choices.shadow, 3));
  return saved;
}

pane_ui::TemplateLook pane_template_look(const TemplateLook& look) {
  pane_ui::TemplateLook shown;
  for (const DescribedRole& role : look.roles)
    shown.colors.push_back({.text = text_of(role.name),
                            .role = static_cast<std::uint8_t>(role.role),
                            .rgb = role.rgb});
  shown.corner = look.radius;
  shown.filled = look.look == templates::LookKind::filled;
  // A look without a shadow value is shown as level 0.
  shown.shadow = look.shadow ? static_cast<std::uint8_t>(*look.shadow) : 0;
  return shown;
}

// The palette has a fixed size: extra colours are cut off, and with too few the remaining entries
// keep their zero-initialised value.
core::ThemePalette theme_palette_of(const std::vector<core::Rgb>& colours) {
  core::ThemePalette palette{};
  for (std::size_t i = 0; i < palette.size() && i < colours.size(); ++i)
    palette[i] = colours[i];
  return palette;
}

// Rows keep the order of the components, so a row's position is also the component's index in the
// preview id. The picture is that of the first look at that look's own count: the third component
// asks for library_preview_id(2, 0, count). A component without looks gets an empty address.
std::vector<pane_ui::ComponentRow> component_rows(
    std::span<const agent::LibraryComponent> components) {
  std::vector<pane_ui::ComponentRow> rows;
  for (std::size_t at = 0; at < components.size(); ++at) {
    const agent::LibraryComponent& component = components[at];
    QString preview;
    if (!component.looks.empty())
      preview = preview_address(library_preview_id(at, 0, component.looks.front().count));
    rows.push_back({preview, text_of(library_panel::capitalize_first(component.description)),
                    text_of(library_panel::library_display_name(component.name))});
  }
  return rows;
}

}  // namespace

LibraryComponent::LibraryComponent(std::function<void(LibraryCommand)> push)
    : components_(agent::library_components()),
      push_(std::move(push)),
      previews_(std::make_shared<PreviewCache>()) {}

LibraryComponent::~LibraryComponent() {
  // The window's scene goes first: its views hold the models.
  window_.reset();
}

// Any std::exception during the setup becomes the returned error text, and the half-built
// component is destroyed on that return.
std::expected<std::unique_ptr<LibraryComponent>, std::string> LibraryComponent::create(
    std::function<void(LibraryCommand)> push) {
  std::unique_ptr<LibraryComponent> component(new LibraryComponent(std::move(push)));
  try {
    pane_ui::install_pane_platform();
    component->window_ = pane_ui::UiWindow::create(QStringLiteral("LibraryWindow"));
    add_library_preview_provider(component->window_->engine(), component->previews_);
    pane_ui::LibraryRoot& root = library_root(*component->window_);
    auto components = std::make_unique<ComponentRows>(component_rows(component->components_));
    auto looks = std::make_unique<LookRows>();
    root.set_components(components.get());
    root.set_looks(looks.get());
    // The order matters: show_fields() takes models_[1] as the look rows. Moving the pointers
    // leaves the models where they are, so the addresses given to the root stay good.
    component->models_.push_back(std::move(components));
    component->models_.push_back(std::move(looks));
    component->bind_callbacks();
  } catch (const std::exception& fault) {
    return std::unexpected(std::string(fault.what()));
  }
  return component;
}

QObject* LibraryComponent::root() const {
  return window_ ? window_->root() : nullptr;
}

double LibraryComponent::initial_width() const {
  return library_root(*window_).initial_width();
}

double LibraryComponent::initial_height() const {
  return library_root(*window_).initial_height();
}

void LibraryComponent::show_host_state(bool busy, const std::string& message) {
  pane_ui::LibraryRoot& root = library_root(*window_);
  if (root.busy() != busy) root.set_busy(busy);
  // Only a message the host changed is shown: a pick clears the window's message while the host
  // still holds its last one.
  if (message == host_message_) return;
  host_message_ = message;
  root.set_message(text_of(message));
}

bool LibraryComponent::busy() const {
  return library_root(*window_).busy();
}

// Reads the window's own text, which can differ from host_message_: after a pick it is empty while
// host_message_ keeps the host's last message.
std::string LibraryComponent::message() const {
  return library_root(*window_).message().toStdString();
}

void LibraryComponent::bind_callbacks() {
  pane_ui::LibraryRoot& root = library_root(*window_);
  // The window outlives none of its callbacks' calls: it is destroyed with this component.
  root.close.set_handler([this] { push_(LibraryClose{}); });
  // Selecting a look only highlights it in the window; no command goes to the host.
  root.select_look.set_handler(
      [this](int index) { library_root(*window_).set_highlighted_look(index); });
  root.insert_look.set_handler([this](int index) { on_insert_look(index); });
  root.pick_component.set_handler([this](int index) { on_pick_component(index); });
  root.count_picked.set_handler([this](int index) { on_count_picked(index); });
  styles_ = pane_ui::attach_styles(root, [this](pane_ui::StylesRequest request) {
    if (std::holds_alternative<pane_ui::ReadTemplateLook>(request))
      push_(LibraryOpenStyles{});
    else
      push_(LibrarySaveStyles{saved_styles(std::get<pane_ui::SaveStyleChoices>(request).choices)});
  });
}

void LibraryComponent::show_styles(const LibraryPanel& panel) {
  if (panel.styles == shown_styles_ && panel.automatic == shown_look_) return;
  // Worked out before shown_styles_ is overwritten. When only the template's look arrived, this is
  // false and the styles state isn't opened again. Since an empty panel.styles is remembered too,
  // the same settings coming after it count as fresh.
  const bool fresh_state = panel.styles != shown_styles_;
  shown_styles_ = panel.styles;
  shown_look_ = panel.automatic;
  if (!panel.styles) return;
  if (fresh_state)
    pane_ui::open_styles_state(*styles_, style_choices(panel.styles->settings),
                               theme_palette_of(panel.styles->theme_colors));
  if (panel.automatic) pane_ui::store_template_look(*styles_, pane_template_look(*panel.automatic));
}

// Needs a chosen component in selection_; both pick handlers store their new selection before they
// call this.
void LibraryComponent::show_fields() {
  pane_ui::LibraryRoot& root = library_root(*window_);
  const std::size_t at = *selection_.component;
  const agent::LibraryComponent& component = components_[at];
  root.set_chosen_component(static_cast<int>(at));
  root.set_component_title(text_of(library_panel::library_display_name(component.name)));
  QStringList choices;
  for (const std::uint64_t count : library_panel::component_counts(component))
    choices.push_back(QString::number(count));
  root.set_count_label(text_of(library_panel::count_label(component)));
  root.set_count_choices(choices);
  // The tiles show the provider's pictures of the same sizes, decoded once in the same cache.
  const library_panel::LibraryPanelFields fields =
      library_panel::library_panel_fields(components_, selection_, previews_->images());
  std::vector<pane_ui::LookTileData> rows;
  for (std::size_t look = 0; look < fields.look_rows.size(); ++look) {
    const library_panel::LookRow& row = fields.look_rows[look];
    // The address carries the selected count, so another count gives each tile another picture
    // address.
    rows.push_back({preview_address(library_preview_id(at, look, selection_.count)),
                    text_of(row.title), text_of(row.note), row.enabled});
  }
  root.set_picked_count(fields.selected_count);
  // Tiles of as many looks as before are updated in place: their items stay, only what differs is
  // drawn again.
  static_cast<LookRows*>(models_[1].get())->assign(rows);
}

void LibraryComponent::on_pick_component(int index) {
  const library_panel::LibrarySelection picked =
      library_panel::select_component(components_, selection_, index);
  // shown_ lets the first pick through even when it equals the selection already held, as the
  // fields haven't been filled yet. Later picks of the same component change nothing.
  if (picked == selection_ && shown_) return;
  if (!picked.component) return;
  selection_ = picked;
  shown_ = true;
  pane_ui::LibraryRoot& root = library_root(*window_);
  // -1 stands for no highlighted look, since the old index would point into the previous
  // component's tiles.
  root.set_highlighted_look(-1);
  root.set_message(QString());
  show_fields();
}

// Unlike a component pick, a new count leaves the highlighted look and the message as they are.
void LibraryComponent::on_count_picked(int index) {
  const library_panel::LibrarySelection picked =
      library_panel::select_count(components_, selection_, index);
  if (picked == selection_) return;
  selection_ = picked;
  show_fields();
}

void LibraryComponent::on_insert_look(int index) {
  pane_ui::LibraryRoot& root = library_root(*window_);
  std::optional<LibraryInsert> insert =
      library_panel::insert_look(components_, selection_, index, root.busy());
  // Without an insert nothing is pushed and the message stays. The window's busy state is among
  // what insert_look() decides from.
  if (!insert) return;
  root.set_message(QString());
  push_(std::move(*insert));
}

}  // namespace corvella::windows
