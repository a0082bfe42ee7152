// What the program hands the library window comes from outside (a catalogue's names and
// descriptions, a message, a picture's address): it shows as plain text, and the window's engine
// asks no server for anything, not even for a picture a row names.
#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "library_fixture.h"
#include "loopback_listener.h"

namespace library_test {
namespace {

using namespace std::chrono_literals;

class Safety : public LibraryFixture {};

TEST_F(Safety, names_descriptions_and_messages_show_as_plain_text) {
  pane_ui::RecordListModel<pane_ui::ComponentRow> rows(
      std::vector<pane_ui::ComponentRow>{{.preview = {},
                                          .description = QStringLiteral("<i>x</i>"),
                                          .name = QStringLiteral("<b>y</b>")}});
  open();
  library().set_components(&rows);
  library().set_message(QStringLiteral("<font color=red>z</font>"));
  frame();
  QQuickItem* tile = part("tile_0", instance("components"));
  for (QQuickItem* text : {part("name", tile), part("description", tile), part("status")}) {
    SCOPED_TRACE(text->objectName().toStdString());
    EXPECT_EQ(read(text, "textFormat").toInt(), int(Qt::PlainText));
  }
  EXPECT_EQ(read(part("name", tile), "text").toString(), QStringLiteral("<b>y</b>"));
}

TEST_F(Safety, a_picture_a_row_names_on_a_server_is_never_fetched) {
  test_support::LoopbackListener server;
  pane_ui::RecordListModel<pane_ui::ComponentRow> rows(std::vector<pane_ui::ComponentRow>{
      {.preview = QString::fromStdString(server.url("/picture.png")),
       .description = {},
       .name = QStringLiteral("Agenda")}});
  open();
  library().set_components(&rows);
  frame();
  QQuickItem* picture = part("picture", part("tile_0", instance("components")));
  ASSERT_NE(picture, nullptr);
  // The toolkit's network work runs on threads of its own: give it real time to try.
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents();
    frame();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server.connections(), 0) << server.request_lines();
  // 1 ready, 2 loading: the picture never came.
  EXPECT_NE(read(picture, "status").toInt(), 1);
  EXPECT_NE(read(picture, "status").toInt(), 2);
}

}  // namespace
}  // namespace library_test
