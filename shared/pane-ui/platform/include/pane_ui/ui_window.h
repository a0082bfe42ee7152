// The window adapter: one Qt Quick scene with its own QML engine, rendered on the CPU by the
// software scene graph into a caller's pixel buffer (premultiplied BGRA, rows top-down,
// physical pixels; the device pixel ratio is the window's scale). The buffer is never cleared:
// the renderer repaints only what changed, and `render` answers the rectangle of pixels that
// differ from the previous frame.
//
//   auto ui = pane_ui::UiWindow::create(u"Gallery");
//   ui->resize(600, 1200, 1.5);
//   auto changed = ui->render(pixels);        // pixels.size() == 600 * 1200
//   ui->mouse_press({10, 20}, Qt::LeftButton); // logical coordinates
#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pane_ui/globals.hpp"

class QQmlEngine;
class QQuickItem;
class QQuickRenderControl;
class QQuickWindow;
class QObject;

namespace pane_ui {

namespace detail {
struct RepaintRecord;
}  // namespace detail

class UiWindow final : public WindowAdapter {
 public:
  // Builds the component `name` of the interface's module (Corvella.Pane). Throws
  // std::runtime_error with the toolkit's messages when it cannot be built.
  static std::unique_ptr<UiWindow> create(const QString& name);
  // Builds a scene from markup text (tests, tools); `import Corvella.Pane` works in it.
  static std::unique_ptr<UiWindow> create_from_markup(const QByteArray& markup,
                                                      const QUrl& url = {});
  ~UiWindow() override;
  UiWindow(const UiWindow&) = delete;
  UiWindow& operator=(const UiWindow&) = delete;

  // The adapter whose engine this is (singleton factories reach their window through it).
  static UiWindow* of(const QQmlEngine* engine);

  QQmlEngine& engine() { return *engine_; }
  QQuickWindow& quick_window() { return *window_; }
  QQuickItem* root() const { return root_; }
  // The window's block of shared globals.
  SharedGlobals& globals() { return *globals_; }
  // The desktop reports no accent colour: the globals use their default accent.
  std::optional<QColor> accent_color() const override { return std::nullopt; }

  // Physical size and scale (device pixel ratio); the scene gets the logical size.
  void resize(int width, int height, double scale);
  int width() const { return width_; }
  int height() const { return height_; }
  double scale() const { return scale_; }

  // The colour under the scene (white unless set); layered windows draw over transparent.
  void set_clear_color(const QColor& color);
  // That colour as a premultiplied BGRA pixel: what a pixel the scene never paints must hold
  // (a layered window's transparent pixel is 0, never white with alpha 0).
  std::uint32_t clear_pixel() const;

  // Whether the scene changed since the last frame (or the buffer must be painted anew).
  bool wants_frame() const { return frame_wanted_; }
  // Renders when the scene changed into `pixels` (width × height) and answers the rectangle of
  // physical pixels that changed; none when nothing did. A new buffer (another address or size)
  // is painted whole.
  std::optional<QRect> render(std::span<std::uint32_t> pixels);

  // ---- input: every event the windows deliver, built in one place (logical coordinates) ----
  bool mouse_move(QPointF at);
  bool mouse_press(QPointF at, Qt::MouseButton button);
  bool mouse_release(QPointF at, Qt::MouseButton button);
  bool mouse_leave();
  // A wheel turn of `pixels` logical pixels (positive: towards the top of the content).
  bool wheel(QPointF at, QPointF pixels);
  // A key with one of the key texts (see input.h); answers whether the toolkit took it.
  bool key(bool down, bool repeat, const QString& key_text);
  // A typed character: key press and release carrying its text.
  bool typed_char(char32_t code_point);
  bool focus(bool in);

 private:
  UiWindow();
  void build(const QByteArray& markup, const QUrl& url);
  bool send(QObject* receiver, class QEvent& event);
  std::uint64_t next_timestamp();
  // The rectangle of `pixels` that differs from the last frame, looking only at the rectangles
  // the renderer repainted when it reported them; brings the last frame up to `pixels` there.
  std::optional<QRect> changed_rect(std::span<const std::uint32_t> pixels);
  // The physical pixels a logical rectangle of the scene can have touched.
  QRect physical_bounds(const QRect& logical) const;

  // The thread its frames are drawn on, kept while the window lives.
  std::shared_ptr<void> drawer_;
  std::unique_ptr<SharedGlobals> globals_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickRenderControl> control_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;

  int width_ = 0;
  int height_ = 0;
  double scale_ = 1.0;
  bool frame_wanted_ = true;
  // The render target: an image over the caller's pixels.
  std::unique_ptr<class QImage> target_;
  const std::uint32_t* target_pixels_ = nullptr;
  // What each frame repainted, as the renderer reports it.
  std::shared_ptr<detail::RepaintRecord> repaint_;
  // The last frame, to find what the renderer changed.
  std::vector<std::uint32_t> last_;
  bool last_valid_ = false;

  // Input state carried from one event to the next.
  Qt::MouseButtons buttons_;
  Qt::KeyboardModifiers modifiers_;
  QPointF pointer_;
  QPointF wheel_carry_;
  std::uint64_t timestamp_ = 0;
  struct Press {
    std::uint64_t time = 0;
    QPointF at;
    Qt::MouseButton button = Qt::NoButton;
  };
  std::optional<Press> last_press_;
};

}  // namespace pane_ui
