// The block of shared globals, its window adapter and its QML singletons.
#include "pane_ui/globals.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace pane_ui {
namespace {

// Dynamic property names. The adapter is kept on a root or its window, the block on a root or a
// QML engine.
constexpr const char* adapter_property = "pane_ui_window_adapter";
constexpr const char* globals_property = "pane_ui_shared_globals";

// The adapter travels as a plain integer, so the property neither owns it nor notices its end: it
// has to outlive every use made through its holder.
WindowAdapter* published_adapter(const QObject* holder) {
  if (!holder) return nullptr;
  QVariant value = holder->property(adapter_property);
  if (!value.isValid()) return nullptr;
  return reinterpret_cast<WindowAdapter*>(value.value<quintptr>());
}

// The block a singleton factory answers for `engine`: the attached one, or a fresh one the engine
// owns, so a component loaded without a window still sees initial values.
SharedGlobals& block_for(QQmlEngine& engine) {
  if (SharedGlobals* block = globals_of(engine)) return *block;
  auto* block = new SharedGlobals(&engine);
  block->initialise();
  attach_globals(engine, *block);
  return *block;
}

template <class T, T* (SharedGlobals::*global)() const>
void register_singleton(const char* uri, const char* name) {
  qmlRegisterSingletonType<T>(uri, 1, 0, name, [](QQmlEngine* engine, QJSEngine*) -> QObject* {
    T* object = (block_for(*engine).*global)();
    // The block owns its globals; the engine must never delete them.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
  });
}

// The block is stored as a QPointer, so a root whose block was destroyed reads as having none, and
// set_root() may then store another.
SharedGlobals* block_of_root(const QObject* root) {
  QVariant value = root->property(globals_property);
  if (!value.isValid()) return nullptr;
  return qobject_cast<SharedGlobals*>(value.value<QPointer<QObject>>().data());
}

}  // namespace

void publish_window_adapter(QObject* holder, WindowAdapter* adapter) {
  if (!holder) return;
  holder->setProperty(adapter_property, QVariant::fromValue(reinterpret_cast<quintptr>(adapter)));
  // A block whose root is already set may have looked for the adapter in vain: let its accent
  // look again.
  QList<QObject*> roots{holder};
  // For a window only the direct children of its content item are searched, so a root nested
  // deeper is not told.
  if (auto* window = qobject_cast<QQuickWindow*>(holder)) {
    for (QQuickItem* item : window->contentItem()->childItems())
      roots.push_back(item);
  }
  for (QObject* root : roots) {
    if (SharedGlobals* block = block_of_root(root)) block->platform_accent_changed();
  }
}

// Each global is a child of the block and dies with it. Their order in `all_` is the order in
// which initialise() runs them, and `all_` must be declared after the pointers it copies, because
// members are initialised in declaration order.
SharedGlobals::SharedGlobals(QObject* parent)
    : QObject(parent),
      sign_in_state_(new SignInState(this)),
      tool_dialog_state_(new ToolDialogState(this)),
      template_check_(new TemplateCheck(this)),
      color_tools_(new ColorTools(this)),
      composer_state_(new ComposerState(this)),
      tool_menu_state_(new ToolMenuState(this)),
      chat_list_(new ChatList(this)),
      chat_history_metrics_(new ChatHistoryMetrics(this)),
      model_picker_state_(new ModelPickerState(this)),
      hint_state_(new HintState(this)),
      pane_theme_(new PaneTheme(this)),
      color_popover_state_(new ColorPopoverState(this)),
      all_{sign_in_state_,      tool_dialog_state_, template_check_, color_tools_,
           composer_state_,     tool_menu_state_,   chat_list_,      chat_history_metrics_,
           model_picker_state_, hint_state_,        pane_theme_,     color_popover_state_} {}

// Only the first call has an effect, so a repeated one cannot overwrite values the program has
// written since. Each global learns its block before its own initialise(), because the accent
// binding asks for it.
void SharedGlobals::initialise() {
  if (initialised_) return;
  initialised_ = true;
  for (Global* global : all_) {
    if (!global->block_) global->block_ = this;
    global->initialise();
  }
}

// The first root given is kept for good; later calls and null are ignored.
void SharedGlobals::set_root(QObject* root) {
  if (root_ || !root) return;
  root_ = root;
  // The root's slot keeps the first block stored in it.
  if (!block_of_root(root)) {
    root->setProperty(globals_property, QVariant::fromValue(QPointer<QObject>(this)));
  }
  // The accent may already have been worked out without a root, so it has to be looked up again.
  platform_accent_changed();
}

// Looks on the root first, then on the window that holds it. A found adapter is remembered, while
// a failed search is repeated on the next call, which lets an adapter be published after the root.
WindowAdapter* SharedGlobals::window_adapter() {
  if (adapter_ || !root_) return adapter_;
  adapter_ = published_adapter(root_);
  if (!adapter_) {
    if (auto* item = qobject_cast<QQuickItem*>(root_.data()))
      adapter_ = published_adapter(item->window());
  }
  return adapter_;
}

void SharedGlobals::platform_accent_changed() {
  // Only the change matters, not the number: it wakes the bindings that read the counter.
  accent_generation_.setValue(accent_generation_.value() + 1);
}

// The counter is read before the early return, so a binding that finds no adapter yet still
// depends on it and is evaluated again later.
std::optional<QColor> SharedGlobals::platform_accent() {
  (void)accent_generation_.value();  // a dependency of every binding that reads the accent
  WindowAdapter* adapter = window_adapter();
  if (!adapter) return std::nullopt;
  return adapter->accent_color();
}

void register_globals(const char* uri) {
  qRegisterMetaType<ColorChoice>();
  qRegisterMetaType<TemplateFinding>();
  qRegisterMetaType<SavedChat>();
  qRegisterMetaType<ComposerEdit>();
  register_singleton<SignInState, &SharedGlobals::sign_in_state>(uri, "SignInState");
  register_singleton<ToolDialogState, &SharedGlobals::tool_dialog_state>(uri, "ToolDialogState");
  register_singleton<TemplateCheck, &SharedGlobals::template_check>(uri, "TemplateCheck");
  register_singleton<ColorTools, &SharedGlobals::color_tools>(uri, "ColorTools");
  register_singleton<ComposerState, &SharedGlobals::composer_state>(uri, "ComposerState");
  register_singleton<ToolMenuState, &SharedGlobals::tool_menu_state>(uri, "ToolMenuState");
  register_singleton<ChatList, &SharedGlobals::chat_list>(uri, "ChatList");
  register_singleton<ChatHistoryMetrics, &SharedGlobals::chat_history_metrics>(
      uri, "ChatHistoryMetrics");
  register_singleton<ModelPickerState, &SharedGlobals::model_picker_state>(uri, "ModelPickerState");
  register_singleton<HintState, &SharedGlobals::hint_state>(uri, "HintState");
  register_singleton<PaneTheme, &SharedGlobals::pane_theme>(uri, "PaneTheme");
  register_singleton<ColorPopoverState, &SharedGlobals::color_popover_state>(uri,
                                                                             "ColorPopoverState");
}

// Unlike a root's slot, the engine's takes the latest block. It does not own the block, and
// globals_of() gives null once the block is destroyed.
void attach_globals(QQmlEngine& engine, SharedGlobals& block) {
  engine.setProperty(globals_property, QVariant::fromValue(QPointer<QObject>(&block)));
}

SharedGlobals* globals_of(const QQmlEngine& engine) {
  QVariant value = engine.property(globals_property);
  if (!value.isValid()) return nullptr;
  return qobject_cast<SharedGlobals*>(value.value<QPointer<QObject>>().data());
}

}  // namespace pane_ui
