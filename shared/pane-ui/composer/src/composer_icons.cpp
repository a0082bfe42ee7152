// The composer's icons and the record of a Microsoft 365 file hit.
#include <QSize>

#include <mutex>

#include "agent/account/microsoft/onedrive/drive_items.h"
#include "pane_ui/composer.hpp"
#include "pane_ui/icons.h"

namespace pane_ui {

namespace {

// Both pointers refer to string literals in the table below, so a drawing owns nothing and stays
// valid for the whole run.
struct ComposerDrawing {
  const char* id;
  const char* path;
};

// 20 x 20 drawings, stroked in the text colour of the menus.
constexpr ComposerDrawing composer_drawings[] = {
    {"attach",
     "M13 6.5 7.7 11.8a1.6 1.6 0 0 0 2.3 2.3l5.6-5.6a3 3 0 0 0-4.3-4.3L5.6 9.9a4.4 4.4 0 0 0 6.2 "
     "6.2L16 12"},
    {"compress", "M3 10h14M10 2v5M7.5 4.5 10 7l2.5-2.5M10 18v-5M7.5 15.5 10 13l2.5 2.5"},
    {"fluent/table", "M3 4h14v12H3zM3 8h14M3 12h14M8 4v12"},
    {"fluent/globe",
     "M10 2.5a7.5 7.5 0 1 0 0 15 7.5 7.5 0 0 0 0-15zM2.5 10h15M10 2.5c2.2 2 3.2 4.6 3.2 7.5s-1 "
     "5.5-3.2 7.5c-2.2-2-3.2-4.6-3.2-7.5s1-5.5 3.2-7.5z"},
    {"fluent/cloud", "M6 15.5h8.5a3.5 3.5 0 0 0 .4-7A5 5 0 0 0 5.3 9 3.3 3.3 0 0 0 6 15.5z"},
    {"fluent/image", "M3 4h14v12H3zM3 13l4-4 4 4 2-2 4 4M13 7.5a1 1 0 1 0 0 .1"},
    {"fluent/sparkle", "M10 2.5 11.6 8.4 17.5 10l-5.9 1.6L10 17.5l-1.6-5.9L2.5 10l5.9-1.6z"},
    {"fluent/compose", "M4 16h3.5L16 7.5 12.5 4 4 12.5zM11 5.5l3.5 3.5"},
    {"fluent/document", "M5 2.5h6.5L15 6v11.5H5zM11.5 2.5V6H15"},
    {"fluent/slide_text", "M2.5 4.5h15v11h-15zM5.5 8h9M5.5 11h6"},
    {"fluent/chevron_left", "M12.5 4.5 7 10l5.5 5.5"},
    {"fluent/document_pdf", "M5 2.5h6.5L15 6v11.5H5zM11.5 2.5V6H15M7.5 10h5M7.5 13h3"},
    {"fluent/document_text", "M5 2.5h6.5L15 6v11.5H5zM11.5 2.5V6H15M7.5 9.5h5M7.5 12h5M7.5 14.5h3"},
};

// The size is passed along because a string_view need not end in a null byte.
QString drawing_id(std::string_view id) {
  return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

}  // namespace

// Concurrent first callers wait inside call_once until the loop has finished, so on return the
// whole table is registered. If the loop throws, the flag stays unset and the next call starts
// over.
void register_composer_icons() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const ComposerDrawing& drawing : composer_drawings) {
      // The path goes into the attribute unescaped, so a new drawing must not hold a double quote,
      // an ampersand or a less-than sign. Starting from a QByteArray makes each + join text rather
      // than add pointers.
      const QByteArray svg =
          QByteArray(
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" "
              "viewBox=\"0 0 20 20\"><path d=\"") +
          drawing.path +
          "\" fill=\"none\" stroke=\"#424242\" stroke-width=\"1.3\" stroke-linecap=\"round\" "
          "stroke-linejoin=\"round\"/></svg>";
      register_icon(drawing_id(drawing.id), svg);
    }
  });
}

// Looks the id up in the table before registering, so an unknown id costs one scan and gives a
// null image, even if other code registered an icon under it.
QImage composer_icon(std::string_view id) {
  bool known = false;
  for (const ComposerDrawing& drawing : composer_drawings)
    known = known || std::string_view(drawing.id) == id;
  if (!known) return {};
  register_composer_icons();
  // The size equals the drawings' viewBox, so one path unit is one pixel.
  return icon_image(drawing_id(id), QSize(20, 20));
}

// Builds the record by way of new_drive_item and reads the fields back from its result, since
// detail and document come only from there.
DriveFile make_drive_file(std::string drive_id, std::string id, std::string name,
                          std::uint64_t size, std::string modified, std::string web_url,
                          std::string location, const corvella::agent::microsoft::LocalNow& now) {
  corvella::agent::microsoft::DriveItem item = corvella::agent::microsoft::new_drive_item(
      std::move(drive_id), std::move(id), std::move(name), size, std::move(modified),
      std::move(web_url), std::move(location), now);
  // The item is local, so its strings can be moved out. Designated initializers must keep the
  // order in which DriveFile declares its members.
  return DriveFile{.id = std::move(item.id),
                   .name = std::move(item.name),
                   .size = item.size,
                   .web_url = std::move(item.web_url),
                   .drive = std::move(item.drive),
                   .location = std::move(item.location),
                   .modified = std::move(item.modified),
                   .detail = std::move(item.detail),
                   .document = item.document};
}

}  // namespace pane_ui
