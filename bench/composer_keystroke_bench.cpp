// One keystroke in the composer of the 400 x 800 task pane at scale 1.5: the box holds 300
// characters (3,000 and 20,000: the first argument) with three chips and the composer's menu is
// open above it; the chat above holds no rows or 1,000 (the second argument). Per iteration a
// typed character goes through the window's input into the text, the edited handler asks a
// stand-in for the program side (it answers an unchanged ComposerEdit), the three chips are
// placed again over their runs and the frame is painted. Goal: under 2 ms median at every length
// and whatever the chat holds; the 99th percentile is reported beside it.
//
// BM_composer_typing_with_sends: 10,000 keys, every tenth a Return that sends (the stand-in for
// the program adds the message and an answer to the chat), a frame after each, into a chat that
// starts empty or with 1,000 rows. Goal: under 5 s the run, and a key at the end of it costs what
// one at its start does (`first_keys_ms` and `last_keys_ms`: the median key of the first and the
// last 1,000). Beside them the medians of a key that sends (`send_ms`), of the key after it
// (`after_send_ms`) and of the other keys (`key_ms`), each with its frame, and the seconds each
// kind took in all (`sends_s`, `after_sends_s`, `keys_s`).
//
// BM_composer_paste: Ctrl+V of 1 to 8 MB of text into the empty composer to its painted frame
// (below).
//
// Under callgrind (`valgrind --tool=callgrind --instr-atstart=no`), CORVELLA_PROFILE_KEY=N counts
// the run's key N alone with its frame and ends the program: key 1,000 is the 100th send. The
// count covers every thread: the frame is drawn on the drawer's thread, which a
// `--toggle-collect` of the window thread's functions leaves out.
#include <benchmark/benchmark.h>

#include <QMetaObject>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

using pane_ui::ComposerChipRow;
using pane_ui::ComposerMenuItem;

QQuickItem* named(QQuickItem* from, const QString& name) {
  for (QQuickItem* child : from->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = named(child, name)) return found;
  }
  return nullptr;
}

// About 300 characters: words, and three runs of 16 no-break spaces at the byte offsets the
// chips name.
struct ComposerText {
  QString text;
  std::vector<ComposerChipRow> chips;
};
// `mixed`: the rest alternates Hebrew and Latin phrases, so every line holds both directions.
ComposerText composer_text(int length, bool mixed = false) {
  const QString words = QStringLiteral("Make the title shorter and keep the numbers of the chart ");
  const QString run = QString(QChar(0x00A0)).repeated(16);
  ComposerText made;
  for (int i = 0; i < 3; ++i) {
    made.text += words;
    ComposerChipRow chip;
    chip.label = i == 0 ? QStringLiteral("pptx") : QStringLiteral("Report %1.docx").arg(i);
    chip.icon = QStringLiteral("chat/file-document");
    chip.span = 16;
    chip.position = int(made.text.toUtf8().size());
    chip.state = i == 2 ? 1 : 0;
    made.chips.push_back(chip);
    made.text += run + QStringLiteral(" ");
  }
  // The rest as words, so a long text wraps over many lines as a typed one does.
  for (int phrase = 0; made.text.size() < length; ++phrase) {
    made.text += mixed && phrase % 2 == 1 ? QStringLiteral("ועוד כמה מילים ")
                                          : QStringLiteral("and more words ");
  }
  made.text.truncate(length);
  return made;
}

std::vector<ComposerMenuItem> menu_rows() {
  std::vector<ComposerMenuItem> rows;
  auto entry = [](QString label, bool checked = false) {
    ComposerMenuItem row;
    row.label = std::move(label);
    row.icon = QStringLiteral("chat/file-plain");
    row.enabled = true;
    row.checked = checked;
    return row;
  };
  ComposerMenuItem heading;
  heading.label = QStringLiteral("Add");
  heading.kind = 1;
  rows.push_back(heading);
  rows.push_back(entry(QStringLiteral("Attach files")));
  rows.push_back(entry(QStringLiteral("Microsoft 365 file")));
  rows.push_back(entry(QStringLiteral("Web search"), true));
  ComposerMenuItem separator;
  separator.kind = 2;
  rows.push_back(separator);
  rows.push_back(entry(QStringLiteral("Compress conversation")));
  return rows;
}

// A chat of `rows` rows: questions and answers of a few short paragraphs.
std::vector<pane_ui::ChatMessageRow> chat_rows(int rows) {
  std::vector<pane_ui::ChatMessageRow> made;
  for (int i = 0; int(made.size()) < rows; ++i) {
    made.push_back(pane_ui::words_row(
        true, "Please tidy up slide " + std::to_string(i) + " and check it against the template."));
    made.push_back(pane_ui::words_row(
        false,
        "The title now fits on **one line** and the chart sits on the grid.\n\n"
        "- Moved the legend under the plot\n- Cut the subtitle to eight words\n\n"
        "Slide " +
            std::to_string(i) + " matches the template's second level now."));
  }
  made.resize(std::size_t(rows));
  return made;
}

struct ComposerPane {
  desktop::SimDesktop desk;
  pane_ui::ChatMessages messages;
  pane_ui::WindowSurface surface;
  pane_ui::RecordListModel<ComposerChipRow> chips;
  pane_ui::RecordListModel<ComposerMenuItem> menu;
  QQuickItem* box = nullptr;

  int length = 300;
  bool mixed = false;

  explicit ComposerPane(int text_length, int chat_length = 0, bool mixed_text = false)
      : length(text_length), mixed(mixed_text) {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    root().set_chat_messages(&messages);
    pane_ui::resize_surface(600, 1200, 1.5, surface);
    if (chat_length > 0) {
      messages.assign(chat_rows(chat_length));
      Q_EMIT root().scroll_messages_to_end();
      frame();
    }
    pane_ui::ComposerState& state = *surface.window->globals().composer_state();
    state.set_chip_rows(&chips);
    state.set_menu_rows(&menu);
    state.composer_text_edited.set_handler([](const QString&) { return pane_ui::ComposerEdit{}; });
    menu.assign(menu_rows());
    state.set_menu_open(true);
    state.set_menu_rows_shown(true);
    state.set_menu_compact(true);
    box = named(surface.window->root(), QStringLiteral("composer"));
    qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root())->focus_composer();
    reset_text();
  }
  ~ComposerPane() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  pane_ui::TaskPaneRoot& root() {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root());
  }
  void reset_text() {
    const ComposerText made = composer_text(length, mixed);
    QMetaObject::invokeMethod(box, "write_text", Q_ARG(QVariant, made.text),
                              Q_ARG(QVariant, int(made.text.size())));
    chips.assign(made.chips);
    frame();
  }
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
};

// One typed character and its frame an iteration, into the fixture's window; every 40 keys the
// text starts over, untimed, so that it stays near its length. Counters median_ms and p99_ms.
template <class Typing>
void time_keystrokes(benchmark::State& state, Typing& typing) {
  std::vector<double> times;
  int typed = 0;
  for (auto _ : state) {
    if (++typed % 40 == 0) {
      state.PauseTiming();
      typing.reset_text();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    typing.surface.window->typed_char(U'a' + char32_t(typed % 26));
    typing.frame();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  }
}

void BM_composer_keystroke(benchmark::State& state) {
  ComposerPane pane(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                    state.range(2) != 0);
  pane.frame();
  time_keystrokes(state, pane);
  // The characters the box holds at the end: more than 300 when the keys reached it.
  state.counters["text_chars"] = double(pane.box->property("message_text").toString().size());
}
// One input item in a clipped Flickable that keeps the caret's line in view, of the composer's
// width and font, in the same window at the same scale as the composer, holding the same text;
// one typed character and the frame. `type` is the item's type, `properties` what it sets beyond those;
// `keep_shaped`: the document keeps its shaped glyphs as the composer's does
// (ComposerState::keep_shaped_text).
struct FramedInput {
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  QQuickItem* input = nullptr;
  int length = 300;

  FramedInput(int text_length, qreal input_width, const QString& type, const QString& properties,
              bool keep_shaped)
      : length(text_length) {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    const QByteArray markup = QStringLiteral(R"(
import QtQuick
import Corvella.Pane
Item {
    Item {
        x: 20
        y: 600
        width: %1
        height: 108
        clip: true
        Flickable {
            id: area
            width: parent.width
            height: parent.height
            contentWidth: width
            contentHeight: Math.max(height, input.contentHeight)
            interactive: false
            %2 {
                %3
                id: input
                objectName: "framed_input"
                focus: true
                width: %1
                height: area.contentHeight
                font.family: "Segoe UI"
                font.pixelSize: 13
                onCursorRectangleChanged: area.contentY = Math.max(cursorRectangle.y + 18 - 108, 0)
            }
        }
    }
})")
                                  .arg(input_width)
                                  .arg(type, properties)
                                  .toUtf8();
    surface.window = pane_ui::UiWindow::create_from_markup(markup);
    pane_ui::resize_surface(600, 1200, 1.5, surface);
    input = named(surface.window->root(), QStringLiteral("framed_input"));
    input->forceActiveFocus();
    if (keep_shaped)
      surface.window->globals().composer_state()->keep_shaped_text(
          input->property("textDocument").value<QObject*>());
    reset_text();
  }
  ~FramedInput() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  void reset_text() {
    const ComposerText made = composer_text(length);
    input->setProperty("text", made.text);
    input->setProperty("cursorPosition", int(made.text.size()));
    frame();
  }
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
};

// The composer's input's width, from a composer pane made for it.
qreal composer_input_width() {
  ComposerPane pane(10);
  return named(pane.surface.window->root(), QStringLiteral("composer_input"))->width();
}

// Types into `edit` and counts the characters it ends with.
void time_framed_keystrokes(benchmark::State& state, FramedInput& edit) {
  edit.frame();
  time_keystrokes(state, edit);
  state.counters["text_chars"] = double(edit.input->property("text").toString().size());
}

// The floor: a bare TextEdit with the composer's wrapping. The toolkit lays out and draws a
// changed paragraph whole, so a long one-paragraph text costs its shaping on every key. The
// second argument: 1 when the document keeps its shaped glyphs as the composer's does, 0 as the
// toolkit has it.
void BM_bare_text_edit_keystroke(benchmark::State& state) {
  const qreal width = composer_input_width();
  FramedInput edit(static_cast<int>(state.range(0)), width, QStringLiteral("TextEdit"),
                   QStringLiteral("textFormat: TextEdit.PlainText; wrapMode: TextEdit.Wrap"),
                   state.range(1) != 0);
  time_framed_keystrokes(state, edit);
  state.counters["input_width"] = width;
}
BENCHMARK(BM_bare_text_edit_keystroke)
    ->ArgsProduct({{300, 3000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The composer's plan for long texts: `TextLinesItem` (a line laid out and drawn again only when
// a key changes it, and only the lines in view in the scene) in the bare edit's place. The item
// keeps its `text_document` in step, as the composer (which reads it and keeps its shaped text)
// would have it.
void BM_text_lines_keystroke(benchmark::State& state) {
  FramedInput edit(static_cast<int>(state.range(0)), composer_input_width(),
                   QStringLiteral("TextLinesItem"),
                   QStringLiteral("color: \"#242424\"; view_top: area.contentY; "
                                  "view_height: area.height"),
                   true);
  time_framed_keystrokes(state, edit);
}
BENCHMARK(BM_text_lines_keystroke)->Arg(300)->Arg(3000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The text's length: about 300 characters, then 3,000 and 20,000 (the goal's case); the short
// text also under a chat of 1,000 rows; 20,100 characters of Hebrew and Latin phrases mixed (the
// third argument 1).
BENCHMARK(BM_composer_keystroke)
    ->Args({300, 0, 0})
    ->Args({3000, 0, 0})
    ->Args({20000, 0, 0})
    ->Args({300, 1000, 0})
    ->Args({20100, 0, 1})
    ->Unit(benchmark::kMillisecond);

double median_of(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The key CORVELLA_PROFILE_KEY names (0: none).
int profiled_key() {
  const char* named = std::getenv("CORVELLA_PROFILE_KEY");
  return named != nullptr ? std::atoi(named) : 0;
}
void start_profile() {
#ifdef CALLGRIND_ZERO_STATS
  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_ZERO_STATS;
#endif
}
[[noreturn]] void end_profile() {
#ifdef CALLGRIND_DUMP_STATS
  CALLGRIND_DUMP_STATS;
  CALLGRIND_STOP_INSTRUMENTATION;
#endif
  std::_Exit(0);
}

void BM_composer_typing_with_sends(benchmark::State& state) {
  for (auto _ : state) {
    ComposerPane pane(0, static_cast<int>(state.range(0)));
    pane.chips.assign({});
    pane.surface.window->globals().composer_state()->set_menu_open(false);
    pane.frame();
    int sends = 0;
    pane.root().send_message.set_handler([&](const QString& text) {
      ++sends;
      pane.messages.append(pane_ui::words_row(true, text.toStdString()));
      pane.messages.append(pane_ui::words_row(false, "Done: the title fits on one line now."));
      Q_EMIT pane.root().scroll_messages_to_end();
      return true;
    });
    std::vector<double> times;
    std::vector<double> send_times;
    std::vector<double> after_send_times;
    std::vector<double> key_times;
    const int profiled = profiled_key();
    const auto run_start = std::chrono::steady_clock::now();
    for (int key = 1; key <= 10'000; ++key) {
      if (key == profiled) start_profile();
      const auto start = std::chrono::steady_clock::now();
      if (key % 10 == 0) {
        pane.surface.window->key(true, false, QStringLiteral("\n"));
        pane.surface.window->key(false, false, QStringLiteral("\n"));
      } else {
        pane.surface.window->typed_char(U'a' + char32_t(key % 26));
      }
      pane.frame();
      if (key == profiled) end_profile();
      const double took =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      times.push_back(took);
      (key % 10 == 0 ? send_times : key % 10 == 1 ? after_send_times : key_times).push_back(took);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count());
    state.counters["sends"] = sends;
    state.counters["chat_rows"] = double(pane.messages.rowCount());
    state.counters["first_keys_ms"] =
        median_of(std::vector<double>(times.begin(), times.begin() + 1000));
    state.counters["last_keys_ms"] =
        median_of(std::vector<double>(times.end() - 1000, times.end()));
    state.counters["send_ms"] = median_of(send_times);
    state.counters["after_send_ms"] = median_of(after_send_times);
    state.counters["key_ms"] = median_of(key_times);
    // Where the run's time went: the sending keys, the keys after them and the others, each
    // summed with their frames.
    const auto seconds = [](const std::vector<double>& took) {
      return std::accumulate(took.begin(), took.end(), 0.0) / 1000;
    };
    state.counters["sends_s"] = seconds(send_times);
    state.counters["after_sends_s"] = seconds(after_send_times);
    state.counters["keys_s"] = seconds(key_times);
    state.counters["p99_ms"] = [&] {
      std::sort(times.begin(), times.end());
      return times[times.size() * 99 / 100];
    }();
  }
}
// The rows the chat holds before the first key.
BENCHMARK(BM_composer_typing_with_sends)
    ->Arg(0)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The pane's resident peak in MB since the last reset (VmHWM; writing 5 to clear_refs resets it).
double resident_peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}
void reset_resident_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// BM_composer_paste: Ctrl+V of a text of N MB (the argument; words in lines of about 80
// characters) into the empty composer, through the window's keys to the painted frame, with the
// program's own `composer_text_edited`; the second argument 1: one paragraph of words, 2: one word
// (lines broken anywhere). Goal: under about 1 s per MB (`s_per_mb`), or the paste refused with
// its text. `peak_mb` is the resident peak the paste added (run a row alone: memory an earlier row
// freed is reused unseen), `pasted_chars` what the box holds after it, `load` the machine's
// 1-minute load average at the end. Measured on 2027-01-04 at load 62-70 (32 cores): 0.25-0.30 s
// per MB in lines, 0.43-0.50 in one paragraph and 0.45-0.53 in one word, each 1 to 8 MB (8 MB:
// 2.0-2.4 s, 3.5-4.0 s and 3.6-4.2 s); the resident peak of 8 MB alone 730 MB in lines, 1,020 MB
// in one paragraph and 1,050 MB in one word (1 MB in lines: 91 MB). Again at 09:01 at load 66-68,
// each row alone: 8 MB 2.13 s in lines (0.27 s per MB, 729 MB), 3.75 s in one paragraph (0.47,
// 1,021 MB), 4.04 s in one word (0.50, 1,049 MB); 1 MB in lines 0.27 s, 91 MB.
void BM_composer_paste(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  std::u16string clip;
  const std::u16string line =
      state.range(1) == 2 ? u"Makethetitleshorterandkeepthenumbers"
      : state.range(1) == 1
          ? u"Make the title shorter and keep the numbers of the chart as they are "
          : u"Make the title shorter and keep the numbers of the chart as they are\r\n";
  while (clip.size() < std::size_t(megabytes) * 1024 * 1024)
    clip += line;
  for (auto _ : state) {
    ComposerPane pane(0);
    pane.chips.assign({});
    pane_ui::ComposerState& composer = *pane.surface.window->globals().composer_state();
    composer.set_menu_open(false);
    // The program's own side of an edit (its model of the text and chips, the pop-ups' checks).
    const std::shared_ptr<pane_ui::ComposerModel> model =
        pane_ui::ComposerModel::create(&pane.root(), &composer, nullptr);
    composer.composer_text_edited.set_handler(
        [&model](const QString& text) { return pane_ui::composer_text_edited(*model, text); });
    pane.frame();
    pane_ui::set_clipboard_text(clip, pane_ui::ClipboardKind::ordinary);
    reset_resident_peak();
    const double before_mb = resident_peak_mb();
    const auto start = std::chrono::steady_clock::now();
    pane.surface.window->key(true, false, QStringLiteral("\x11"));
    pane.surface.window->key(true, false, QStringLiteral("v"));
    pane.surface.window->key(false, false, QStringLiteral("v"));
    pane.surface.window->key(false, false, QStringLiteral("\x11"));
    pane.frame();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["s_per_mb"] = seconds / megabytes;
    state.counters["peak_mb"] = resident_peak_mb() - before_mb;
    state.counters["pasted_chars"] = double(pane.box->property("message_text").toString().size());
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    state.counters["load"] = load;
  }
}
BENCHMARK(BM_composer_paste)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
