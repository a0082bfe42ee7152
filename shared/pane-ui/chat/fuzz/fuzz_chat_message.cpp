// Fuzz entry for a whole message: the bytes after the first two are an answer's text, made into
// parts by markdown_blocks and shown in a ChatMessage laid out and drawn at a width from the
// first two bytes (40 to 1063 px). Any input gives a message without a crash and with a finite
// height.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <QQuickItem>
#include <QVariant>

#include "desktop/desktop.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

struct MessageScene {
  MessageScene() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    surface.window = pane_ui::UiWindow::create_from_markup(
        "import QtQuick\nimport Corvella.Pane\nItem { ChatMessage { objectName: \"message\" } }");
    message = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("message"));
    if (message == nullptr) std::abort();
  }
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  QQuickItem* message = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MessageScene* scene = new MessageScene();
  if (size < 2) return 0;
  // Bounded: the layout and drawing of a very long answer is the benchmark's business.
  if (size > 4096) size = 4096;
  const int width = 40 + ((data[0] << 8 | data[1]) & 1023);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  pane_ui::resize_surface(std::uint32_t(width), 600, 1.0, scene->surface);
  scene->message->setProperty("row_width", width);
  scene->message->setProperty("row", QVariant::fromValue(pane_ui::answer_row(
                                         QString::fromUtf8(text.data(), qsizetype(text.size())))));
  pane_ui::update_toolkit();
  pane_ui::render_surface(scene->surface);
  if (!std::isfinite(scene->message->height())) std::abort();
  return 0;
}
