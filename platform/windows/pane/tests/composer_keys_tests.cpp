// The composer of the pane window as the add-in builds it, fed as Windows feeds it: keys and
// characters of real layouts (AltGr as Ctrl and Alt held, dead keys, characters beyond the first
// plane as two WM_CHARs, shortcuts between them; "/" and "?" of a Brazilian ABNT2 keyboard,
// AltGr+Q and AltGr+W), texts another program put on the clipboard (CR LF, CR alone, a NUL and
// what follows it, CF_TEXT alone) pasted with Ctrl+V or Shift+Insert, texts and files dropped
// from another program, caret moves, selections, deletions, undo and redo. After every stroke the
// composer shows what a plain editor fed the same strokes holds, and Return sends it: the
// SendMessage the pane queues for the agent holds it byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QQuickItem>

#include <desktop/clipboard.h>
#include <desktop/desktop.h>
#include <desktop/win32.h>

#include "hostsim/task_pane.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "program_pane.h"
#include "seeded_runs.h"
#include "windows_typing.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using test_support::ctrl_letter;
using test_support::key_stroke;
using test_support::PlainEditor;
using test_support::Stroke;

// How another program put a text on the clipboard.
enum class Put { unicode, unicode_then_rest, ansi_only };

// A text as another program copies it: lines ending in CR LF (most), CR alone or LF, tabs,
// letters, and (as Unicode) characters beyond the first plane.
std::u32string copied_text(std::mt19937_64& random, bool ansi) {
  static const std::u32string words[] = {
      U"Make slide 2:", U"shorter title", U"bigger chart", U"caf\u00E9",
      U"\u20AC 5",      U"\u201Cq\u201D", U"a\tb",         U"x"};
  // Lone halves of pairs among them: a program's clipboard can hold one.
  static const std::u32string unicode_words[] = {U"\U0001F914 ok",
                                                 U"\u05D0\u05D1",
                                                 U"e\u0301",
                                                 U"\U0001F469\u200D\U0001F467",
                                                 U"a\u2028b\u2029c\uFDD0",
                                                 U"\uFEFFbom",
                                                 U"half " + std::u32string(1, char32_t(0xD83D)),
                                                 std::u32string(1, char32_t(0xDC00)) + U" low"};
  static const std::u32string ends[] = {U"\r\n", U"\r\n", U"\r", U"\n", U" "};
  std::u32string text;
  const int count = 1 + int(random() % 4);
  for (int i = 0; i < count; ++i) {
    if (!ansi && random() % 3 == 0) {
      text += unicode_words[random() % std::size(unicode_words)];
    } else {
      text += words[random() % std::size(words)];
    }
    if (i + 1 < count || random() % 3 == 0) text += ends[random() % std::size(ends)];
  }
  return text;
}

// Characters a Brazilian ABNT2 keyboard types with AltGr (Ctrl and Alt held): its "/" and "?"
// are AltGr+Q and AltGr+W, never the model picker's Ctrl+/.
test_support::Stroke abnt2_altgr_stroke(std::mt19937_64& random) {
  struct Key {
    char32_t c;
    UINT key;
  };
  static const Key keys[] = {{U'/', 'Q'},      {U'/', 'Q'},      {U'?', 'W'},
                             {U'\u00B0', 'E'}, {U'\u00B2', '2'}, {U'\u00AC', '6'}};
  const Key& key = keys[random() % std::size(keys)];
  const std::u32string c(1, key.c);
  return test_support::key_stroke(key.key, {.ctrl = true, .alt = true}, test_support::utf16(c), c,
                                  "AltGr pt-BR " + test_support::utf8(c));
}

// The ANSI code page's (Windows-1252's) bytes of a text of its characters.
std::string ansi_bytes(std::u32string_view text) {
  std::string bytes;
  for (char32_t c : text) {
    switch (c) {
      case U'\u20AC':
        bytes.push_back('\x80');
        break;
      case U'\u201C':
        bytes.push_back('\x93');
        break;
      case U'\u201D':
        bytes.push_back('\x94');
        break;
      default:
        bytes.push_back(char(c));
    }
  }
  return bytes;
}

void put_on_clipboard(std::u32string_view text, Put put) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (put == Put::ansi_only) {
    const std::string bytes = ansi_bytes(text);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    auto* data = static_cast<char*>(GlobalLock(block));
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
  } else {
    std::u16string units = test_support::utf16(text);
    units.push_back(u'\0');
    // Some programs leave a larger block: a NUL, then what was there before.
    if (put == Put::unicode_then_rest) units += u"left over\r\n";
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(char16_t));
    std::memcpy(GlobalLock(block), units.data(), units.size() * sizeof(char16_t));
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
  }
  CloseClipboard();
}

// The composer's text as the text edit reads it out: no-break spaces as spaces, line breaks
// within a paragraph as LF.
std::u32string as_shown(std::u32string_view text) {
  std::u32string shown(text);
  for (char32_t& c : shown) {
    if (c == U'\u00A0') c = U' ';
    if (c == U'\u2028' || c == U'\u2029') c = U'\n';
  }
  return shown;
}

// Whether a message of the text goes: one of nothing but spaces, tabs and line breaks does not
// (other spaces, a no-break space among them, are characters the user chose).
bool has_words(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) {
    return !(c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v');
  });
}

// The add-in's host of the pane, but for the messages sent, which it keeps: the agent is no part
// of this test.
class SendKeeper final : public pane_ui::PaneHost {
 public:
  explicit SendKeeper(std::shared_ptr<pane_ui::PaneHost> host) : host_(std::move(host)) {}
  void handle_pane_commands(pane_ui::PaneState& state, HWND window) override {
    std::vector<pane_ui::PaneCommand> rest;
    while (auto command = state.queue->pop()) {
      if (auto* message = std::get_if<pane_ui::command::SendMessage>(&*command)) {
        sent.push_back(std::move(*message));
      } else {
        rest.push_back(std::move(*command));
      }
    }
    for (pane_ui::PaneCommand& command : rest)
      state.queue->push(std::move(command));
    host_->handle_pane_commands(state, window);
  }
  std::vector<pane_ui::command::SendMessage> sent;

 private:
  std::shared_ptr<pane_ui::PaneHost> host_;
};

class ComposerKeysTest : public ::testing::Test, protected ProgramPane {
 protected:
  void SetUp() override {
    ASSERT_EQ(open_pane(::testing::UnitTest::GetInstance()->current_test_info()->name()), "");
    window_ = window();
    input_ = root()->composer_input();
    ASSERT_NE(input_, nullptr);
    for (QQuickItem* up = input_; up != nullptr; up = up->parentItem()) {
      if (box_ == nullptr && up->property("message_text").isValid()) box_ = up;
    }
    ASSERT_NE(box_, nullptr);
    SetFocus(window_);
    desktop_.pump();
    input_->forceActiveFocus();
    keeper_ = std::make_shared<SendKeeper>(state().host);
    state().host = keeper_;
    attached_ = folder_ / "notes.txt";
    std::ofstream(attached_) << "notes\n";
  }
  void TearDown() override { close_pane(); }
  void deliver(const Stroke& stroke) {
    test_support::deliver(window_, stroke);
    desktop_.pump();
  }
  POINT over_transcript() const {
    RECT rect{};
    GetWindowRect(window_, &rect);
    return {rect.left + 50, rect.top + 50};
  }
  std::u32string shown() const { return input_->property("text").toString().toStdU32String(); }
  QString message_text() const { return box_->property("message_text").toString(); }

  // One generated stroke: delivered to the pane, and its effect on the plain editor. Answers
  // how the trace names it.
  std::string step(std::mt19937_64& random, PlainEditor& editor, std::u32string& clipboard,
                   bool& attached) {
    const auto pick = [&](std::size_t count) { return std::size_t(random() % count); };
    // The ways drawn after the first seeds were kept (see run_generated): none for those.
    const auto later = [&](std::size_t count) { return later_ && (*later_)() % count == 0; };
    const auto paste_key = [&] {
      return later(3) ? key_stroke(VK_INSERT, {.shift = true}, {}, {}, "Shift+Insert")
                      : ctrl_letter('V');
    };
    switch (pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: {
        Stroke typed = test_support::typed_stroke(random);
        if (later(6)) typed = abnt2_altgr_stroke(*later_);
        deliver(typed);
        editor.write(typed.typed, true);
        return typed.said;
      }
      case 6:
        deliver(key_stroke(VK_BACK, {}, u"\b"));
        editor.backspace();
        return "Backspace";
      case 7:
        deliver(key_stroke(VK_DELETE, {}));
        editor.erase_forward();
        return "Delete";
      case 8:
      case 9: {
        const bool extend = pick(2) == 0;
        const bool left = pick(2) == 0;
        deliver(key_stroke(left ? VK_LEFT : VK_RIGHT, {.shift = extend}));
        left ? editor.left(extend) : editor.right(extend);
        return std::string(extend ? "Shift+" : "") + (left ? "Left" : "Right");
      }
      case 10: {
        const bool extend = pick(2) == 0;
        const bool home = pick(2) == 0;
        deliver(key_stroke(home ? VK_HOME : VK_END, {.shift = extend, .ctrl = true}));
        editor.move(home ? 0 : editor.text.size(), extend);
        return std::string("Ctrl+") + (extend ? "Shift+" : "") + (home ? "Home" : "End");
      }
      case 11:
        deliver(ctrl_letter('A'));
        editor.select_all();
        return "Ctrl+A";
      case 12:
        deliver(ctrl_letter('Z'));
        editor.undo();
        return "Ctrl+Z";
      case 13:
        deliver(ctrl_letter('Y'));
        editor.redo();
        return "Ctrl+Y";
      case 14: {
        const bool cut = pick(2) == 0;
        deliver(ctrl_letter(cut ? 'X' : 'C'));
        if (editor.caret != editor.anchor) {
          clipboard = editor.selected();
          if (cut) editor.write({}, false);
        }
        return cut ? "Ctrl+X" : "Ctrl+C";
      }
      case 15:
      case 16: {
        const auto put = Put(pick(3));
        const std::u32string text = copied_text(random, put == Put::ansi_only);
        put_on_clipboard(text, put);
        clipboard = text;
        const Stroke paste = paste_key();
        deliver(paste);
        editor.write(test_support::with_line_feeds(clipboard), false);
        return paste.said + " " + test_support::utf8(text) +
               (put == Put::ansi_only ? " (CF_TEXT)"
                : put == Put::unicode ? ""
                                      : " (+rest)");
      }
      case 17: {
        const Stroke paste = paste_key();
        deliver(paste);
        // With nothing on the clipboard yet a paste writes nothing: the selection stays.
        if (!clipboard.empty()) editor.write(test_support::with_line_feeds(clipboard), false);
        return paste.said + " again";
      }
      case 18: {
        std::u32string text = copied_text(random, false);
        const bool cut_short = pick(4) == 0;
        std::u16string units = test_support::utf16(text);
        if (cut_short) units += u'\0' + std::u16string(u"after the NUL");
        hostsim::drag_text(over_transcript(), units);
        desktop_.pump();
        // Written whole at the caret, the selected text kept.
        editor.move(editor.caret, false);
        editor.write(test_support::with_line_feeds(text), false);
        return "drop " + test_support::utf8(text) + (cut_short ? " (NUL, more)" : "");
      }
      default: {
        // A file manager's drag: the file, and its name as text; the file is attached and no
        // text is written.
        hostsim::drag_files_and_text(over_transcript(), {attached_}, attached_.u16string());
        desktop_.pump();
        attached = true;
        return "drop the file with its name";
      }
    }
  }

  // `runs` generated sequences of strokes from `seed`, each ended by Return: after every stroke
  // the composer shows what the plain editor holds; the message sent holds it byte for byte.
  // The first difference ends the runs. The ways added since seeds were first kept (Shift+Insert
  // for a paste, a Brazilian keyboard's AltGr characters for a typed one) are drawn from a
  // stream of their own, so that `first_form` runs a kept seed's strokes as they were drawn.
  void run_generated(std::uint64_t seed, int runs, bool first_form = false) {
    std::mt19937_64 random{seed};
    later_.reset();
    if (!first_form) later_.emplace(seed ^ 0x9E3779B97F4A7C15ULL);
    std::u32string clipboard;
    for (int run = 0; run < runs; ++run) {
      PlainEditor editor;
      bool attached = false;
      // A text set whole is no step to undo and leaves none of the steps before it.
      input_->setProperty("text", QStringLiteral(" "));
      input_->setProperty("text", QString());
      desktop_.pump();
      std::string trace;
      const int strokes = 4 + int(random() % 20);
      bool same = true;
      for (int i = 0; i < strokes && same; ++i) {
        trace += "  " + step(random, editor, clipboard, attached) + "\n";
        same = shown() == as_shown(editor.text);
        EXPECT_TRUE(same) << "seed " << seed << " run " << run << " stroke " << i << ":\n"
                          << trace << "shown:    " << ::testing::PrintToString(shown())
                          << "\nexpected: " << ::testing::PrintToString(editor.text);
      }
      if (!same) break;
      EXPECT_EQ(message_text().toStdU32String(), editor.text)
          << "seed " << seed << " run " << run << ":\n"
          << trace;
      // Escape closes a file pop-up an "@" opened; Return sends.
      deliver(key_stroke(VK_ESCAPE, {}, u"\x1b"));
      keeper_->sent.clear();
      deliver(key_stroke(VK_RETURN, {}, u"\r"));
      std::vector<std::string> sent;
      std::vector<std::vector<std::string>> paths;
      for (const pane_ui::command::SendMessage& message : keeper_->sent) {
        sent.push_back(message.text);
        paths.push_back(message.paths);
      }
      if (has_words(editor.text) || attached) {
        ASSERT_EQ(sent.size(), 1u)
            << "seed " << seed << " run " << run << ":\n"
            << trace << "left in the composer: " << test_support::utf8(shown()) << " focus "
            << input_->hasActiveFocus();
        EXPECT_EQ(sent[0], test_support::utf8(editor.text))
            << "seed " << seed << " run " << run << ":\n"
            << trace;
        EXPECT_EQ(paths[0], attached ? std::vector<std::string>{attached_.string()}
                                     : std::vector<std::string>{})
            << "seed " << seed << " run " << run;
        EXPECT_EQ(shown(), U"") << "a sent message empties the composer";
      } else {
        EXPECT_TRUE(sent.empty()) << "seed " << seed << " run " << run << ":\n" << trace;
      }
      if (::testing::Test::HasFailure()) break;
    }
  }

  std::optional<std::mt19937_64> later_;
  fs::path attached_;
  HWND window_ = nullptr;
  std::shared_ptr<SendKeeper> keeper_;
  QQuickItem* input_ = nullptr;
  QQuickItem* box_ = nullptr;
};

// The strokes of one sequence and what came of them; the first difference fails the run.
TEST_F(ComposerKeysTest, what_windows_delivers_is_shown_and_sent_as_a_plain_editor_holds_it) {
  run_generated(test_support::run_seed("ComposerKeys"), test_support::generated_cases(1000));
}

// Seeds whose runs failed, kept: 5038549092265674057 pasted over a selection before anything was
// on the clipboard (the plain editor's model wrote the empty text over the selection; the
// composer, as a plain editor does, left it).
TEST_F(ComposerKeysTest, the_runs_of_seeds_that_failed) {
  run_generated(5038549092265674057ULL, 1, true);
}

// Cases the generator found, kept as rows: a selection with a no-break space copied with Ctrl+C
// came back from the clipboard with a plain space in its place; a text pasted or dropped with a
// U+FEFF first, and a U+FEFF typed, lost it (read as a byte order mark); a Brazilian keyboard's
// AltGr slash and Shift+Insert.
TEST_F(ComposerKeysTest, cases_the_generator_found_stay_mended) {
  const auto nbsp = test_support::units_stroke(U"\u00A0", "no-break space");
  const auto bom = test_support::units_stroke(U"\uFEFF", "U+FEFF");
  const auto letter = [](char32_t c) {
    return test_support::units_stroke(std::u32string(1, c), "");
  };
  struct Row {
    const char* name;
    std::function<void()> strokes;
    std::u32string expected;
  };
  const Row rows[] = {
      {"a copied no-break space",
       [&] {
         for (const Stroke& stroke : {letter(U'a'), nbsp, letter(U'b')})
           deliver(stroke);
         deliver(ctrl_letter('A'));
         deliver(ctrl_letter('C'));
         deliver(key_stroke(VK_END, {.ctrl = true}));
         deliver(ctrl_letter('V'));
       },
       U"a\u00A0ba\u00A0b"},
      {"a U+FEFF typed first and between",
       [&] {
         for (const Stroke& stroke : {bom, letter(U'x'), bom})
           deliver(stroke);
       },
       U"\uFEFFx\uFEFF"},
      {"a U+FEFF first in a paste",
       [&] {
         put_on_clipboard(U"\uFEFFbom\r\n", Put::unicode);
         deliver(ctrl_letter('V'));
       },
       U"\uFEFFbom\n"},
      // AltGr+Q on a Brazilian keyboard opened the model picker (read as Ctrl+/): no slash.
      {"a slash of a Brazilian keyboard's AltGr+Q",
       [&] {
         deliver(letter(U'a'));
         deliver(key_stroke('Q', {.ctrl = true, .alt = true}, u"/", U"/", "AltGr+Q"));
         deliver(letter(U'b'));
       },
       U"a/b"},
      // Shift+Insert pasted nothing (the Insert key reached no markup).
      {"Shift+Insert pastes as Ctrl+V",
       [&] {
         put_on_clipboard(U"one\r\ntwo", Put::unicode);
         deliver(key_stroke(VK_INSERT, {.shift = true}));
       },
       U"one\ntwo"},
      {"a U+FEFF first in a drop",
       [&] {
         hostsim::drag_text(over_transcript(), u"\uFEFFdropped");
         desktop_.pump();
       },
       U"\uFEFFdropped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    input_->setProperty("text", QStringLiteral(" "));
    input_->setProperty("text", QString());
    desktop_.pump();
    row.strokes();
    EXPECT_EQ(message_text().toStdU32String(), row.expected);
    keeper_->sent.clear();
    deliver(key_stroke(VK_RETURN, {}, u"\r"));
    ASSERT_EQ(keeper_->sent.size(), 1u);
    EXPECT_EQ(keeper_->sent[0].text, test_support::utf8(row.expected));
  }
}

// A paste of a megabyte of lines (CR LF) is kept whole and sent whole: the composer holds no
// size of its own (its time is in bench/composer_keystroke_bench.cpp).
TEST_F(ComposerKeysTest, a_megabyte_paste_is_kept_and_sent_whole) {
  std::u32string pasted;
  const std::u32string line =
      U"Make the title shorter and keep the numbers \U0001F914 as they are\r\n";
  while (pasted.size() < 1024 * 1024)
    pasted += line;
  put_on_clipboard(pasted, Put::unicode);
  deliver(ctrl_letter('V'));
  const std::u32string written = test_support::with_line_feeds(pasted);
  EXPECT_TRUE(message_text().toStdU32String() == written)
      << "the composer holds " << message_text().size() << " UTF-16 units";
  keeper_->sent.clear();
  deliver(key_stroke(VK_RETURN, {}, u"\r"));
  ASSERT_EQ(keeper_->sent.size(), 1u);
  EXPECT_TRUE(keeper_->sent[0].text == test_support::utf8(written))
      << "sent " << keeper_->sent[0].text.size() << " bytes of "
      << test_support::utf8(written).size();
}

}  // namespace
}  // namespace corvella::windows
