/*
 * Turns the values of the step options into PaneStep records, and a record back into the text a
 * run prints for it. add_pane_step_options gives the parser one callback per option; each value
 * then goes through parse_pane_step, which hands keys to parse_key and coordinate lists to
 * finite_numbers, and ends in the caller's list or in the refusal text. Values are checked for
 * form and range alone: no window is touched and no named file is opened. An option's name stands
 * both in the table and in a branch of parse_pane_step, and its kind needs a case in
 * describe_pane_step, so these change together.
 */
#include "pane_steps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

namespace hostsim_app {
namespace {

// The keys the desktop knows by name; any other key is given as the one character it types.
constexpr std::array<std::string_view, 13> named_keys = {
    "Escape", "Return", "Enter", "Tab",    "Up",        "Down", "Left",
    "Right",  "Home",   "End",   "Delete", "Backspace", "Space"};

// Splits "a,b,c" into exactly `count` finite numbers.
template <std::size_t count>
std::optional<std::array<double, count>> finite_numbers(std::string_view text) {
  std::array<double, count> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    // The last number takes all that is left of the text, so a surplus comma stays in its part and
    // fails below. With count 2, "30,18" gives "30" and "18", while "1,2,3" gives "1" and "2,3".
    const std::size_t comma = i + 1 < count ? text.find(',') : std::string_view::npos;
    if (i + 1 < count && comma == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, comma);
    const char* const end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, numbers[i]);
    // from_chars may stop early without an error, so `stop != end` is what refuses "30px" or the
    // part "2,3". It also reads "inf" and "nan" as numbers, which is why isfinite is asked. Spaces
    // before a number and a leading plus sign are refused too, since from_chars skips neither.
    if (part.empty() || error != std::errc{} || stop != end || !std::isfinite(numbers[i])) {
      return std::nullopt;
    }
    // Steps past the comma. Two commas in a row leave an empty part for the next round, which is
    // refused there.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return numbers;
}

// One UTF-8 character, well formed: the byte count of the sequence that is the whole text.
bool one_character(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte's high bits tell the sequence's length; a continuation byte in first place
  // matches no pattern and gives 0. For "é", the bytes C3 A9, C3 >> 5 is 6, so the length is 2.
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  // More than one character fails here as well: "ab" has a lead of length 1 but a size of 2.
  if (length == 0 || text.size() != length) return false;
  if (length == 1) return lead >= 0x20 && lead != 0x7F;  // printable: a control is no key name
  for (std::size_t i = 1; i < length; ++i) {
    // Each byte after the lead must have 10 as its top bits: A9 >> 6 is 2, so "é" passes.
    if ((static_cast<unsigned char>(text[i]) >> 6) != 0x2) return false;
  }
  return true;
}

// Strips modifiers from the front, then takes what remains as the key. They may come in any order
// but each only once: in "Ctrl+Ctrl+a" the second "Ctrl+" is left in place, and "Ctrl+a" is then
// refused as a key.
std::expected<PaneStep, std::string> parse_key(std::string_view value) {
  PaneStep step{.kind = PaneStep::Kind::key};
  std::string_view rest = value;
  // "Ctrl++" is Ctrl with the "+" key: a modifier is only taken while something follows it.
  for (bool more = true; more;) {
    more = false;
    // One pass tries the prefixes in this fixed order, so "Shift+Ctrl+a" needs another: the first
    // takes Shift, the second Ctrl. The loop ends because each further pass needs a flag newly
    // set, and there are three. The pointers reach into the local step, so a match sets its field
    // directly.
    for (auto [prefix, flag] : {std::pair{std::string_view("Ctrl+"), &step.ctrl},
                                std::pair{std::string_view("Shift+"), &step.shift},
                                std::pair{std::string_view("Alt+"), &step.alt}}) {
      // The strict size comparison keeps a bare "Ctrl+" whole, which is then refused as an unknown
      // key, while "Ctrl++" leaves "+" to be the key.
      if (rest.size() > prefix.size() && rest.starts_with(prefix) && !*flag) {
        *flag = true;
        rest.remove_prefix(prefix.size());
        more = true;
      }
    }
  }
  // Names are compared exactly, so "escape" is neither a name nor one character and is refused.
  // The name is stored as it was spelled: "Enter" is not turned into "Return".
  const bool named = std::find(named_keys.begin(), named_keys.end(), rest) != named_keys.end();
  if (!named && !one_character(rest)) {
    return std::unexpected(fmt::format("--pane-key: unknown key: {}", value));
  }
  step.key = std::string(rest);
  return step;
}

}  // namespace

// parse_pane_step lets no other name through to a raise step. Its refusal text and the option's
// help list the same names and have to follow a change here.
bool raisable_picker_callback(std::string_view name) {
  return name == "toggle_picker" || name == "open_openrouter_tab" || name == "close_picker";
}

// Each branch sets only the fields its kind uses and leaves the others at their defaults, so two
// steps parsed from equal values compare equal. A refusal is returned as text, never thrown.
std::expected<PaneStep, std::string> parse_pane_step(std::string_view option,
                                                     std::string_view value) {
  using Kind = PaneStep::Kind;
  if (option == "--pane-click" || option == "--pane-move") {
    const auto at = finite_numbers<2>(value);
    if (!at) return std::unexpected(fmt::format("{}: not X,Y: {}", option, value));
    // Any finite pair is taken, negative or far outside the window; the window's size is not known
    // here.
    return PaneStep{
        .kind = option == "--pane-click" ? Kind::click : Kind::move, .x = (*at)[0], .y = (*at)[1]};
  }
  if (option == "--pane-wheel") {
    const auto turn = finite_numbers<3>(value);
    // A notch count is whole and a few hundred at most: beyond that the delta's 16 bits overflow.
    if (!turn || (*turn)[2] != std::trunc((*turn)[2]) || std::abs((*turn)[2]) > 200) {
      return std::unexpected(fmt::format("--pane-wheel: not X,Y,NOTCHES: {}", value));
    }
    return PaneStep{.kind = Kind::wheel,
                    .x = (*turn)[0],
                    .y = (*turn)[1],
                    .notches = static_cast<int>((*turn)[2])};
  }
  if (option == "--pane-key") return parse_key(value);
  if (option == "--advance") {
    int ms = -1;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, ms);
    // A number too large for int comes back as an error, and "1.5" stops at the point short of the
    // end, so both are refused along with values outside the range. Zero is allowed.
    if (value.empty() || error != std::errc{} || stop != end || ms < 0 || ms > 600000) {
      return std::unexpected(std::string("--advance: 0 to 600000 ms"));
    }
    return PaneStep{.kind = Kind::advance, .ms = ms};
  }
  if (option == "--pane-wait-idle") {
    int seconds = -1;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, seconds);
    if (value.empty() || error != std::errc{} || stop != end || seconds < 1 || seconds > 600) {
      return std::unexpected(std::string("--pane-wait-idle: 1 to 600 seconds"));
    }
    // The option counts seconds but the step holds milliseconds: 600 becomes 600000, well within
    // int.
    return PaneStep{.kind = Kind::wait_idle, .ms = seconds * 1000};
  }
  if (option == "--pane-linger") {
    int ms = -1;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, ms);
    if (value.empty() || error != std::errc{} || stop != end || ms < 0 || ms > 60000) {
      return std::unexpected(std::string("--pane-linger: 0 to 60000 ms"));
    }
    // Shares the `ms` field with the advance and wait-idle steps; only the kind tells what the
    // milliseconds mean.
    return PaneStep{.kind = Kind::linger, .ms = ms};
  }
  if (option == "--pane-reactivate") {
    int times = -1;
    const char* const end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, times);
    // Zero is refused here, unlike for the millisecond options, so a reactivate step asks for at
    // least one round.
    if (value.empty() || error != std::errc{} || stop != end || times < 1 || times > 1000) {
      return std::unexpected(std::string("--pane-reactivate: 1 to 1000 times"));
    }
    return PaneStep{.kind = Kind::reactivate, .times = times};
  }
  // An empty text is accepted here, whereas the other options that carry a text refuse one.
  if (option == "--pane-type") return PaneStep{.kind = Kind::type, .text = std::string(value)};
  if (option == "--pane-altgr") {
    if (value.empty()) return std::unexpected(std::string("--pane-altgr: needs a text"));
    return PaneStep{.kind = Kind::type_altgr, .text = std::string(value)};
  }
  if (option == "--pane-paste") {
    if (value.empty()) return std::unexpected(std::string("--pane-paste: needs a text"));
    return PaneStep{.kind = Kind::paste, .text = std::string(value)};
  }
  if (option == "--pane-drop-text") {
    if (value.empty()) return std::unexpected(std::string("--pane-drop-text: needs a text"));
    return PaneStep{.kind = Kind::drop_text, .text = std::string(value)};
  }
  if (option == "--pane-wait-chat") {
    if (value.empty()) return std::unexpected(std::string("--pane-wait-chat: needs a text"));
    return PaneStep{.kind = Kind::wait_chat, .text = std::string(value)};
  }
  if (option == "--pane-wait-file") {
    if (value.empty()) return std::unexpected(std::string("--pane-wait-file: needs a file"));
    return PaneStep{.kind = Kind::wait_file, .text = std::string(value)};
  }
  if (option == "--pane-drop" || option == "--pane-drag" || option == "--pane-snap") {
    if (value.empty()) return std::unexpected(fmt::format("{}: needs a file", option));
    const Kind kind = option == "--pane-drop"   ? Kind::drop
                      : option == "--pane-drag" ? Kind::drag
                                                : Kind::snap;
    // The path is kept as given; whether it can be read or written shows only when the step is
    // carried out.
    return PaneStep{.kind = kind, .text = std::string(value)};
  }
  if (option == "--pane-raise") {
    if (raisable_picker_callback(value))
      return PaneStep{.kind = Kind::raise, .text = std::string(value)};
    return std::unexpected(
        std::string("--pane-raise: toggle_picker, open_openrouter_tab or close_picker"));
  }
  if (option == "--pane-press" || option == "--pane-wait") {
    if (value.empty()) return std::unexpected(fmt::format("{}: needs a text", option));
    return PaneStep{.kind = option == "--pane-press" ? Kind::press : Kind::wait,
                    .text = std::string(value)};
  }
  if (option == "--pane-pick") {
    const std::size_t slash = value.find('/');
    // Both sides of the first slash must be non-empty: "/m", "p/" and "p" are refused. Later
    // slashes belong to the model, so "p/a/b" is accepted. The text is stored unsplit.
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == value.size())
      return std::unexpected(fmt::format("--pane-pick: not PROGRAM/MODEL: {}", value));
    return PaneStep{.kind = Kind::pick, .text = std::string(value)};
  }
  if (option == "--pane-browse") {
    if (value != "follow" && value != "forged" && value != "silent")
      return std::unexpected(std::string("--pane-browse: follow, forged or silent"));
    return PaneStep{.kind = Kind::browse, .text = std::string(value)};
  }
  // Also reached by an option that is in the table below but has no branch above, so a forgotten
  // branch shows up as a refusal when the option is used.
  return std::unexpected(fmt::format("{}: not a pane step", option));
}

// The callbacks keep references to `steps` and `refusal`, so both must outlive the parsing of the
// command line.
void add_pane_step_options(CLI::App& cli, PaneSteps& steps, std::string& refusal) {
  struct Option {
    const char* name;
    const char* help;
  };
  static constexpr Option options[] = {
      {"--pane-click", "click the pane at X,Y (logical pane coordinates)"},
      {"--pane-move", "move the pointer over the pane to X,Y (hover)"},
      {"--pane-wheel", "turn the wheel at X,Y by NOTCHES (positive: away from the user)"},
      {"--pane-key",
       "press a key in the pane: Escape, Return, Tab, Up, Down, Left, Right, Home, End, "
       "Delete, Backspace, Space or one character, after any of Ctrl+, Shift+, Alt+ "
       "(e.g. Ctrl+/)"},
      {"--pane-type", "type the text into the pane's focused field"},
      {"--pane-altgr",
       "type the text with AltGr, as Windows reports it: left Ctrl and right Alt held around "
       "each character's key and WM_CHAR (the key a German, Polish or Hungarian layout types "
       "it with, where there is one)"},
      {"--pane-paste",
       "put the text on the clipboard, as another program's copy, and press Ctrl+V in the pane"},
      {"--pane-drop", "drag the file onto the pane's drop target and drop it there"},
      {"--pane-drop-text",
       "drag the text (Unicode text alone, as another program drags a selection) onto the "
       "pane's middle and drop it there"},
      {"--pane-drag",
       "drag the file over the pane's drop target and hold it through the next "
       "step"},
      {"--pane-snap", "write the pane's picture at this point to the PNG file"},
      {"--advance", "let MS milliseconds of the desktop's time pass in the pane"},
      {"--pane-wait-idle",
       "run the desktop's loop (real time passing, for the agent) until the pane's chat is idle, "
       "at most SECONDS: a message typed and sent with Return answered (--pane only)"},
      {"--pane-linger",
       "run the desktop's loop in real time for MS milliseconds, as a person between two steps "
       "(--pane only)"},
      {"--pane-raise",
       "raise the model picker's callback as its control does: toggle_picker (the composer's "
       "model button), open_openrouter_tab or close_picker (--pane only)"},
      {"--pane-press",
       "click the middle of the pane's item shown with this object name, else this text (the "
       "topmost of those shown; --pane only)"},
      {"--pane-pick",
       "pick a model in settings as a person does: PROGRAM/MODEL, the model picker opened, "
       "PROGRAM's tab chosen on its rail (its name, e.g. OpenCode), its list awaited (at most "
       "30 s) until it shows MODEL, and that row chosen (--pane only)"},
      {"--pane-browse",
       "be the user's browser on the address the add-in last opened through the shell "
       "(ShellExecuteW): follow its redirects on this computer; forged first sends its listener "
       "a redirect with a wrong state; silent only connects to its listener, sends nothing and "
       "prints when the connection ends (--pane only)"},
      {"--pane-wait",
       "run the program's loop in real time, at most 30 s, until the pane's account line holds "
       "the text, and print that line (--pane only)"},
      {"--pane-reactivate",
       "close the pane control (IOleObject::Close, its pane window destroyed) and activate it "
       "again (DoVerb, a new pane window built), TIMES times in a row, the desktop's messages "
       "taken between (--pane only)"},
      {"--pane-wait-chat",
       "run the desktop's loop (real time passing, for the agent) until the pane's chat log holds "
       "the text, busy or idle, at most 60 s (--pane only)"},
      {"--pane-wait-file",
       "run the desktop's loop (real time passing, for the agent) until the file is there, made "
       "by another program (an agent's), at most 60 s (--pane only)"},
  };
  for (const Option& option : options) {
    const std::string name = option.name;
    // trigger_on_parse runs the callback as each occurrence is read, which keeps steps of
    // different options in command-line order; otherwise the callbacks would wait until the line
    // is read and group the steps by option. allow_extra_args(false) holds the vector to one value
    // per occurrence, so it does not swallow the arguments after it.
    cli.add_option_function<std::vector<std::string>>(
           name,
           [&steps, &refusal, name](const std::vector<std::string>& values) {
             for (const std::string& value : values) {
               if (auto step = parse_pane_step(name, value)) {
                 // Accepted values are still added after an earlier refusal, so the caller has to
                 // look at `refusal` before it runs the list.
                 steps.push_back(std::move(*step));
               } else if (refusal.empty()) {
                 refusal = step.error();
               }
             }
           },
           std::string(option.help) +
               " (repeatable; in command-line order with the other "
               "steps; with --pane or --ui-shot)")
        ->trigger_on_parse()
        ->allow_extra_args(false);
  }
}

std::string describe_pane_step(const PaneStep& step) {
  using Kind = PaneStep::Kind;
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new kind without a text.
  switch (step.kind) {
    case Kind::click:
      return fmt::format("pane click {},{}", step.x, step.y);
    case Kind::move:
      return fmt::format("pane move {},{}", step.x, step.y);
    case Kind::wheel:
      return fmt::format("pane wheel {},{} by {}", step.x, step.y, step.notches);
    case Kind::key:
      // Modifiers are printed in this fixed order, whatever order they were given in:
      // "Shift+Ctrl+a" prints as "pane key Ctrl+Shift+a".
      return fmt::format("pane key {}{}{}{}", step.ctrl ? "Ctrl+" : "", step.shift ? "Shift+" : "",
                         step.alt ? "Alt+" : "", step.key);
    case Kind::type:
      return fmt::format("pane type {}", step.text);
    case Kind::type_altgr:
      return fmt::format("pane AltGr type {}", step.text);
    case Kind::paste:
      return fmt::format("pane paste {}", step.text);
    case Kind::drop:
      return fmt::format("pane drop {}", step.text);
    case Kind::drop_text:
      return fmt::format("pane drop text {}", step.text);
    case Kind::drag:
      return fmt::format("pane drag {}", step.text);
    case Kind::snap:
      return fmt::format("pane snap {}", step.text);
    case Kind::advance:
      return fmt::format("pane time +{} ms", step.ms);
    case Kind::raise:
      return fmt::format("pane raise {}", step.text);
    case Kind::wait_idle:
      // The time limit held in `ms` is not part of the printed text.
      return "pane chat idle";
    case Kind::wait_chat:
      return fmt::format("pane chat shows {}", step.text);
    case Kind::wait_file:
      return fmt::format("pane file made {}", step.text);
    case Kind::press:
      return fmt::format("pane press {}", step.text);
    case Kind::pick:
      return fmt::format("pane pick {}", step.text);
    case Kind::browse:
      return fmt::format("pane browse {}", step.text);
    case Kind::wait:
      return fmt::format("pane wait {}", step.text);
    case Kind::linger:
      return fmt::format("pane linger {} ms", step.ms);
    case Kind::reactivate:
      return fmt::format("pane closed and activated again {} times", step.times);
  }
  // Reached only by a value that is none of the enumerators; the description is then empty.
  return {};
}

}  // namespace hostsim_app
