// The window adapter: a Qt Quick scene driven by QQuickRenderControl on the software scene
// graph, painting into the caller's pixels.
#include "pane_ui/ui_window.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "frame_drawer.h"
#include "pane_ui/changed_pixels.h"
#include "pane_ui/pane_platform.h"
#include "repaint_probe.h"

namespace pane_ui {

namespace detail {
void add_icon_provider(QQmlEngine& engine);
void refuse_network(QQmlEngine& engine);
void install_text_input_accessibility();
}  // namespace detail

namespace {

// The module's markup sits in the library's resources.
constexpr char module_import_path[] = "qrc:/qt/qml";
constexpr char module_folder[] = ":/qt/qml/Corvella/Pane/";

thread_local std::map<const QQmlEngine*, UiWindow*> adapters;

QString errors_text(const QList<QQmlError>& errors) {
  QStringList lines;
  for (const QQmlError& error : errors)
    lines << error.toString();
  return lines.join(u'\n');
}

// A script error (a binding or handler that throws) or a value of the wrong type: what a fault
// of the markup reports while the tree is made.
bool is_markup_error(const QQmlError& error) {
  static const QRegularExpression markup_fault(QStringLiteral(
      "^(?:Error|EvalError|RangeError|ReferenceError|SyntaxError|TypeError|URIError):|"
      "^Unable to assign|^Cannot assign|^Type \\S+ unavailable|^Cannot create"));
  return markup_fault.match(error.description()).hasMatch();
}

}  // namespace

UiWindow::UiWindow() {
  install_pane_platform();
  drawer_ = std::make_shared<detail::FrameDrawerHold>();
  engine_ = std::make_unique<QQmlEngine>();
  // Before anything asks the engine for its network manager.
  detail::refuse_network(*engine_);
  engine_->addImportPath(QString::fromLatin1(module_import_path));
  detail::add_icon_provider(*engine_);
  // The window's own globals, there before the first singleton is asked for.
  globals_ = std::make_unique<SharedGlobals>();
  globals_->initialise();
  attach_globals(*engine_, *globals_);
  control_ = std::make_unique<QQuickRenderControl>();
  window_ = std::make_unique<QQuickWindow>(control_.get());
  repaint_ = detail::add_repaint_probe(*window_);
  publish_window_adapter(window_.get(), this);
  adapters[engine_.get()] = this;

  // Any change to the scene (a property, a polish, an animation step) asks for a frame.
  QObject::connect(control_.get(), &QQuickRenderControl::renderRequested, window_.get(),
                   [this] { frame_wanted_ = true; });
  QObject::connect(control_.get(), &QQuickRenderControl::sceneChanged, window_.get(),
                   [this] { frame_wanted_ = true; });
}

UiWindow::~UiWindow() {
  adapters.erase(engine_.get());
  delete root_;
  // The render control goes before its window, the engine after everything it made.
  control_.reset();
  window_.reset();
  engine_.reset();
  globals_.reset();
}

UiWindow* UiWindow::of(const QQmlEngine* engine) {
  const auto found = adapters.find(engine);
  return found == adapters.end() ? nullptr : found->second;
}

std::unique_ptr<UiWindow> UiWindow::create(const QString& name) {
  // A component is named by its type name, never by a path.
  static const QRegularExpression type_name(QStringLiteral("^[A-Z][A-Za-z0-9_]*$"));
  if (!type_name.match(name).hasMatch()) {
    throw std::runtime_error("not a component name: " + name.toStdString());
  }
  if (!QFile::exists(QString::fromLatin1(module_folder) + name + QStringLiteral(".qml"))) {
    throw std::runtime_error("no component " + name.toStdString() + " in Corvella.Pane");
  }
  // Built through the module's import, so the component is the module's compiled type.
  const QByteArray markup = "import Corvella.Pane\n" + name.toUtf8() + " {}\n";
  return create_from_markup(markup, QUrl(QStringLiteral("qrc:/corvella/window-root.qml")));
}

std::unique_ptr<UiWindow> UiWindow::create_from_markup(const QByteArray& markup, const QUrl& url) {
  std::unique_ptr<UiWindow> window(new UiWindow());
  window->build(markup, url.isEmpty() ? QUrl(QStringLiteral("qrc:/corvella/scene.qml")) : url);
  return window;
}

void UiWindow::build(const QByteArray& markup, const QUrl& url) {
  // An error of the markup anywhere in the tree fails the whole window, not only one the
  // component reports itself: a part created on the way (a place shown from the start) or a
  // binding that throws reports through the engine's warnings, and a window built with a part
  // missing is no window. A picture or file that cannot be had (a refused address, a missing
  // file) is the content's trouble, not the markup's: the window stands.
  QList<QQmlError> build_errors;
  const QMetaObject::Connection watch = QObject::connect(
      engine_.get(), &QQmlEngine::warnings, [&build_errors](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
          if (is_markup_error(warning)) build_errors.push_back(warning);
        }
      });
  struct Unwatch {
    const QMetaObject::Connection& watch;
    ~Unwatch() { QObject::disconnect(watch); }
  } unwatch{watch};

  QQmlComponent component(engine_.get());
  component.setData(markup, url);
  if (component.isError()) throw std::runtime_error(errors_text(component.errors()).toStdString());
  // After the toolkit's module is in, whose import installs the toolkit's own interfaces.
  detail::install_text_input_accessibility();
  // The root joins the window before its tree completes, so completion handlers find the
  // window, its globals and its adapter.
  QObject* made = component.beginCreate(engine_->rootContext());
  if (made == nullptr) throw std::runtime_error(errors_text(component.errors()).toStdString());
  root_ = qobject_cast<QQuickItem*>(made);
  if (root_ == nullptr) {
    component.completeCreate();
    delete made;
    throw std::runtime_error("the component's root is not an item");
  }
  root_->setParentItem(window_->contentItem());
  globals_->set_root(root_);
  publish_window_adapter(root_, this);
  component.completeCreate();
  if (component.isError()) throw std::runtime_error(errors_text(component.errors()).toStdString());
  update_toolkit();
  // The first pass of the root's places runs at the first polish: it belongs to the build.
  control_->polishItems();
  update_toolkit();
  if (!build_errors.isEmpty()) throw std::runtime_error(errors_text(build_errors).toStdString());
}

void UiWindow::resize(int width, int height, double scale) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  scale_ = scale > 0 ? scale : 1.0;
  const QSizeF logical(width_ / scale_, height_ / scale_);
  window_->setGeometry(0, 0, int(std::ceil(logical.width())), int(std::ceil(logical.height())));
  window_->contentItem()->setSize(logical);
  root_->setSize(logical);
  target_pixels_ = nullptr;  // a new render target at the next frame
  frame_wanted_ = true;
}

void UiWindow::set_clear_color(const QColor& color) {
  window_->setColor(color);
  frame_wanted_ = true;
}

std::uint32_t UiWindow::clear_pixel() const {
  return qPremultiply(window_->color().rgba());
}

std::optional<QRect> UiWindow::render(std::span<std::uint32_t> pixels) {
  if (width_ == 0 || height_ == 0) return std::nullopt;
  if (pixels.size() != std::size_t(width_) * std::size_t(height_)) return std::nullopt;
  if (pixels.data() != target_pixels_) {
    target_ = std::make_unique<QImage>(reinterpret_cast<uchar*>(pixels.data()), width_, height_,
                                       width_ * 4, QImage::Format_ARGB32_Premultiplied);
    // The renderer's painter takes the scale from the image.
    target_->setDevicePixelRatio(scale_);
    QQuickRenderTarget target = QQuickRenderTarget::fromPaintDevice(target_.get());
    target.setDevicePixelRatio(scale_);
    window_->setRenderTarget(target);
    target_pixels_ = pixels.data();
    last_valid_ = false;
    frame_wanted_ = true;
  }
  if (!frame_wanted_) return std::nullopt;

  control_->polishItems();
  control_->beginFrame();
  control_->sync();
  repaint_->region = QRegion();
  // Drawn where the raster engine fills inline; this thread waits for the whole frame once.
  detail::draw_frame([this] { control_->render(); });
  control_->endFrame();
  frame_wanted_ = false;
  return changed_rect(pixels);
}

std::optional<QRect> UiWindow::changed_rect(std::span<const std::uint32_t> pixels) {
  const std::size_t w = std::size_t(width_);
  if (!last_valid_ || last_.size() != pixels.size()) {
    last_.assign(pixels.begin(), pixels.end());
    last_valid_ = true;
    return QRect(0, 0, width_, height_);
  }
  const QRect whole(0, 0, width_, height_);
  // Until the probe has seen a frame, any pixel can have changed.
  if (!repaint_->seen) return take_changed_pixels(pixels, last_, w, whole);
  // Only what the renderer repainted can differ: each of its rectangles is looked at (the
  // part of the window between a repainted row and the repainted composer is not), as long as
  // they are few; a region of many small pieces is looked at within its bounds.
  const QRegion& painted = repaint_->region;
  if (painted.isEmpty()) return std::nullopt;
  constexpr int most_rects = 8;
  std::optional<QRect> changed;
  auto look_in = [&](const QRect& logical) {
    if (const auto found = take_changed_pixels(pixels, last_, w, physical_bounds(logical)))
      changed = changed ? changed->united(*found) : *found;
  };
  if (painted.rectCount() > most_rects) {
    look_in(painted.boundingRect());
  } else {
    for (const QRect& rect : painted)
      look_in(rect);
  }
  return changed;
}

// Logical to physical pixels, outwards, with a pixel for the edges' smoothing.
QRect UiWindow::physical_bounds(const QRect& logical) const {
  auto edge = [](double at, int limit) { return int(std::clamp(at, 0.0, double(limit))); };
  const int left = edge(std::floor(logical.left() * scale_) - 1, width_);
  const int top = edge(std::floor(logical.top() * scale_) - 1, height_);
  const int right = edge(std::ceil((logical.right() + 1) * scale_) + 1, width_);
  const int bottom = edge(std::ceil((logical.bottom() + 1) * scale_) + 1, height_);
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace pane_ui
