// Fuzz entry for the composer's edits: the bytes are a program of edits (typing, deleting,
// pasting over ranges, choosing menu rows, removing chips, moving the caret) run against one
// composer. After every step each chip must still stand on a run of U+00A0 characters inside
// the text, the chips must be ordered without overlapping, and the caret must lie in the text on
// a character boundary.
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pane_ui/composer.hpp"

namespace {

using pane_ui::ComposerModel;

class DroppingSender final : public pane_ui::PaneCommandSender {
 public:
  void send(pane_ui::PaneCommand) override {}
};

const QString pieces[] = {QStringLiteral("/"),  QStringLiteral("@"),      QStringLiteral(" "),
                          QStringLiteral("\n"), QStringLiteral("\u00A0"), QStringLiteral("é"),
                          QStringLiteral("co"), QStringLiteral("x"),      QStringLiteral("😀")};

void check(const ComposerModel& model, const pane_ui::ComposerEdit& edit) {
  const std::string& text = model.text;
  std::size_t last_end = 0;
  for (const pane_ui::InlineChip& chip : model.chips) {
    const std::size_t end = chip.chip_start + 2 * chip.chip_len;
    if (chip.chip_len == 0 || chip.chip_start < last_end || end > text.size()) std::abort();
    for (std::size_t at = chip.chip_start; at < end; at += 2) {
      if (text.compare(at, 2, "\xC2\xA0") != 0) std::abort();
    }
    last_end = end;
  }
  if (model.caret) {
    if (*model.caret > text.size()) std::abort();
    if (*model.caret < text.size() &&
        (static_cast<unsigned char>(text[*model.caret]) & 0xC0) == 0x80)
      std::abort();
  }
  if (edit.changed && static_cast<std::size_t>(edit.caret) > edit.text.toStdString().size())
    std::abort();
  if (model.chip_rows->rowCount() != static_cast<int>(model.chips.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_composer_edits";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);

  auto model = ComposerModel::create(nullptr, nullptr, std::make_shared<DroppingSender>());
  model->skills = {{"pptx", "Slides", "Decks"}, {"design", "Design", "Colours"}};
  pane_ui::DriveFile file;
  file.id = "f";
  file.name = "Report.docx";
  file.document = true;
  model->m365_results = {file};

  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const QString current = QString::fromStdString(model->text);
    const auto length = static_cast<std::size_t>(current.size());
    pane_ui::ComposerEdit edit;
    switch (next() % 8) {
      case 0: {  // type a piece at a place
        const auto place = static_cast<qsizetype>(next() % (length + 1));
        QString text = current;
        text.insert(place, pieces[next() % std::size(pieces)]);
        edit = pane_ui::composer_text_edited(*model, text);
        break;
      }
      case 1: {  // delete a range
        const auto from = static_cast<qsizetype>(next() % (length + 1));
        const auto count = static_cast<qsizetype>(next() % 6);
        QString text = current;
        text.remove(from, count);
        edit = pane_ui::composer_text_edited(*model, text);
        break;
      }
      case 2: {  // paste a piece over a range
        const auto from = static_cast<qsizetype>(next() % (length + 1));
        const auto count = static_cast<qsizetype>(next() % 12);
        QString text = current;
        text.replace(from, count, pieces[next() % std::size(pieces)]);
        edit = pane_ui::composer_text_edited(*model, text);
        break;
      }
      case 3:
        edit = pane_ui::activate_menu_row(*model, next() % 12, next() % 9);
        break;
      case 4:
        edit = pane_ui::remove_reference(*model, next() % 4);
        break;
      case 5:
        pane_ui::open_menu(*model);
        break;
      case 6:
        pane_ui::move_menu_highlight(*model, static_cast<std::int8_t>(next()) % 3);
        break;
      default:
        if (next() % 2 == 0) {
          pane_ui::caret_moved(*model);
        } else {
          model->m365_signed_in = !model->m365_signed_in;
        }
        break;
    }
    check(*model, edit);
  }
  return 0;
}
