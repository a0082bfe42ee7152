// The launcher systems of a running application: `ready` for the launcher, the launcher's notice
// and the settings' problems for the user, a failed build for the main agent, and the end of the
// run once the launcher is gone.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "gantry/ecs/inbox/inbox.h"
#include "gantry/harness/main_agent/shown_agent.h"
#include "gantry/harness/settings/settings.h"
#include "launcher_detail.h"
#include "system/private_files.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::launcher {

namespace detail {

// Unset and not valid UTF-8 give the same empty result, while a variable set to nothing gives an
// empty string, so callers test for emptiness themselves.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Decodes each character to its code point and checks that. The bytes E2 82 AC give length 3 and
// point 2, then 0x82, then 0x20AC, which is above 0x800 and passes. An empty text is valid.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xe0) == 0xc0) {
      length = 2;
      point = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      point = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    // Has to come before the loop below, which reads up to `text[i + length - 1]`; a sequence cut
    // off at the end of the text is refused here.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and points past the last plane are not UTF-8.
    static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // `smallest` is indexed by the sequence's length, so its first two entries are not used:
    // length is 2 to 4 here. The bytes C0 80 give point 0 with length 2, and 0 < 0x80 refuses
    // them.
    if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(space);
  // A text of white space alone ends here; `find_last_not_of` would find nothing either, and the
  // subtraction below would have no position to work with.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  // For "  ab\n" first is 2 and last is 3, so two characters are taken.
  return text.substr(first, last - first + 1);
}

// The result reads the other way round from most: a value means the write failed, an empty
// optional means it went well.
std::optional<std::string> write_file(const std::filesystem::path& file, std::string_view content) {
  if (const std::error_code failed = corvella_system::write_private_file(file, content)) {
    return failed.message();
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

// Characters, not bytes, count for the usage column.
std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is two bytes and counts
    // 1. The cast matters where `char` is signed.
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++width;
  }
  return width;
}

std::string flag_usage(const cli::Flag& flag) {
  if (flag.value_name) return fmt::format("--{} {}", flag.name, *flag.value_name);
  return fmt::format("--{}", flag.name);
}

std::string flag_list(const std::vector<cli::Flag>& flags) {
  std::string list;
  for (const cli::Flag& flag : flags) {
    const std::string usage = flag_usage(flag);
    list += "  ";
    list += usage;
    const std::size_t width = text_width(usage);
    // Pads the usage to 23 characters, so after the indent of two the description starts at column
    // 25: `--name TEXT` is 11 wide and gets 12 spaces. The test also keeps the unsigned
    // subtraction from wrapping for a longer usage.
    if (width < 23) list.append(23 - width, ' ');
    list += flag.about;
    list += '\n';
  }
  return list;
}

}  // namespace

// Looks at the options in their given order and returns the text for the first one that does not
// fit; an empty result means that all of them are accepted.
std::optional<std::string> option_refusal(const std::vector<cli::InvokedOption>& options,
                                          const std::vector<cli::Flag>& flags) {
  for (const cli::InvokedOption& option : options) {
    if (flags.empty()) {
      return fmt::format("unknown option `--{}`: no plugin of this build takes options",
                         option.name);
    }
    const cli::Flag* flag = nullptr;
    for (const cli::Flag& declared : flags) {
      // With two declarations of one name the first in the list decides whether a value is due.
      if (declared.name == option.name) {
        flag = &declared;
        break;
      }
    }
    if (flag == nullptr) {
      return fmt::format("unknown option `--{}`; this build's plugins take:\n{}", option.name,
                         flag_list(flags));
    }
    // A flag takes a value exactly when it has a `value_name`; this test and the next refuse the
    // two ways in which option and flag can disagree.
    if (flag->value_name && !option.value) {
      return fmt::format("`--{0}` needs a value: --{0} {1}", flag->name, *flag->value_name);
    }
    if (!flag->value_name && option.value) {
      return fmt::format("`--{}` takes no value", flag->name);
    }
  }
  return std::nullopt;
}

std::string build_failure_message(std::string_view failure,
                                  const std::filesystem::path& build_log) {
  return fmt::format(
      "Building the agent ({}) failed; the previous build keeps running.\n\n{}\n\nWhole build "
      "output: {}",
      "before this start", detail::trim(failure), build_log.string());
}

// Last schedule, every frame until done: `ready` once the first frame ends without an exit
// message whose reason is unknown.
void signal_ready(ecs::MessageReader<ecs::AppExit> exits,
                  ecs::Opt<ecs::Res<exit::ExitReason>> reason, ecs::Opt<ecs::Res<LauncherRun>> run,
                  ecs::Local<bool> done) {
  // `done` belongs to this system and lasts from frame to frame, so the ready file is attempted at
  // most once.
  if (*done) return;
  // Returns with `done` still false, so a later frame can look again; with a reason present the
  // ready file is written even while the run is ending.
  if (exits.len() > 0 && !reason) return;
  *done = true;
  // `done` is already set here: a run without a launcher is not looked at again, and a failed
  // write is logged once and not repeated.
  if (!run) return;
  if (auto failure = detail::write_file(run->folder / ready_file, {})) {
    trace::event(trace::Level::error, log_target,
                 fmt::format("could not write the ready file: {}", *failure));
  }
}

// Start-up, once.
void launcher_notice(ecs::Opt<ecs::Res<settings::Settings>> settings,
                     ecs::MessageWriter<gantry_ecs::agent::Notice> notices,
                     ecs::Commands commands) {
  using gantry_ecs::agent::Notice;
  using gantry_ecs::agent::NoticeLevel;
  // A variable that is set but empty comes back as an empty string, hence the second test.
  if (const auto notice = detail::env_text("GANTRY_NOTICE"); notice && !notice->empty()) {
    notices.write(Notice{*notice, std::nullopt, NoticeLevel::Info});
  }
  if (settings) {
    for (const std::string& problem : settings->problems) {
      notices.write(Notice{problem, std::nullopt, NoticeLevel::Error});
    }
  }
  // Text of white space alone counts as no failure. The text is stored untrimmed;
  // `build_failure_message` trims it when the message is made.
  if (auto failure = detail::env_text("GANTRY_BUILD_FAILURE");
      failure && !detail::trim(*failure).empty()) {
    commands.insert_resource(StartBuildFailure{std::move(*failure)});
  }
}

// Update, while the session is restored and a failure waits: told once to the main agent.
void deliver_build_failure(ecs::World& world) {
  const auto agent = main_agent::main_agent(world);
  const auto* failure = world.get_resource<StartBuildFailure>();
  // Without a main agent the resource stays where it is, so a later run of this system can still
  // deliver it.
  if (!agent || failure == nullptr) return;
  gantry_ecs::inbox::Incoming message;
  message.parts.push_back(gantry_ecs::inbox::MessagePart{gantry_ecs::inbox::MessagePart::Text{
      build_failure_message(failure->text, settings::resolve_gantry_home() / "build.log")}});
  message.author.kind = gantry_core::completion::message::AuthorKind::of_plugin("build");
  message.mode = gantry_ecs::inbox::DeliveryMode::Inform;
  message.literal = false;
  // The delivery and the removal are issued together: taking `StartBuildFailure` away is what
  // keeps the message from being sent a second time. `failure` points into that resource, so the
  // text is built before this.
  ecs::Commands commands = world.commands();
  commands.trigger(gantry_ecs::inbox::Deliver{*agent, std::move(message)});
  commands.remove_resource<StartBuildFailure>();
}

// First, every frame until done.
void exit_when_launcher_gone(ecs::Res<LauncherGone> gone, ecs::Local<bool> done,
                             ecs::Commands commands) {
  // `is_gone` can hold for many frames while the application winds down; the flag keeps the exit
  // from being triggered in each of them.
  if (*done || !gone->is_gone()) return;
  *done = true;
  commands.trigger(exit::Exit{exit::ExitReason::signal()});
}

// Once after start-up: lends the frame loop's waker to the watcher; a launcher that went away
// during start-up is acted on at once.
void wake_when_launcher_gone(ecs::Res<LauncherGone> gone,
                             ecs::Opt<ecs::Res<gantry_ecs::tasks::Wake>> wake) {
  if (!wake) return;
  // The waker is stored before the test. The other way round, a launcher that went away between
  // the two steps would be missed by the test and find no waker in the slot.
  gone->wake_slot->set(*wake);
  if (gone->is_gone()) wake->wake();
}

void exit_refused(ecs::Commands commands) {
  commands.remove_resource<Refused>();
  commands.trigger(exit::Exit{exit::ExitReason::failed(refused_code)});
}

}  // namespace gantry_harness::host::launcher
