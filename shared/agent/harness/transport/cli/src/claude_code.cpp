// The Claude Code check: where its program is, its version and its sign-in state, and the status
// line every found agent program is shown with.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdlib>

#include <fmt/format.h>

#include "agent/harness/transport/cli/child.h"
#include "json/json.h"
#include "json/utf8.h"

namespace corvella::agent::harness::transport::cli {

namespace {

constexpr std::string_view claude_stopped_text = "Claude Code stopped unexpectedly.";
constexpr std::string_view claude_install_page = "https://code.claude.com/docs/en/setup";

// Each folder is added only when its environment variable is set, so the list may be empty and the
// search then rests on PATH alone.
std::vector<std::filesystem::path> claude_fixed_candidates() {
  std::vector<std::filesystem::path> candidates;
  if (const char* profile = std::getenv("USERPROFILE")) {
    candidates.push_back(std::filesystem::path(profile) / ".local" / "bin" / "claude");
  }
  if (const char* local = std::getenv("LOCALAPPDATA")) {
    candidates.push_back(std::filesystem::path(local) / "Microsoft" / "WinGet" / "Links" /
                         "claude");
  }
  return candidates;
}

// Tells apart a computer without Claude Code from one where PATH holds only claude.cmd, since the
// user has to be told something different in each case.
std::string claude_missing_text() {
  if (!find_cmd_on_path("claude").empty()) {
    return fmt::format(
        "Claude Code is installed only as npm's claude.cmd, which Corvella can't run. Install the "
        "native Claude Code ({}), then send your message again.",
        claude_install_page);
  }
  return fmt::format(
      "Claude Code isn't installed on this computer. Install it ({}), sign in once in a terminal, "
      "then send your message again.",
      claude_install_page);
}

// The text up to its first line feed, at most 200 bytes of it (cut at a character's start), or
// "(nothing)" for an empty text.
std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return "(nothing)";
  if (line.size() <= 200) return std::string(line);
  std::size_t cut = 200;
  // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx. With a three-byte
  // character at bytes 198 to 200, cut goes from 200 to 198 and the whole character is left out.
  // Reading line[200] is within bounds because the line is longer than 200 bytes here.
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
    --cut;
  return fmt::format("{}…", line.substr(0, cut));
}

// Returns a pointer into the object, valid only as long as the object lives unchanged; a missing
// member and one that isn't a string both give null. The caller must pass a JSON object.
const json::Value* string_member(const json::Value& object, std::string_view name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &*found;
}

// The first character in its full upper-case mapping (which may be several characters).
std::string capitalised(std::string_view text) {
  if (text.empty()) return {};
  std::size_t at = 0;
  const char32_t first = json::utf8::next_code_point(text, at);
  // A U+FFFD that the text doesn't literally start with stands for bytes that didn't decode, so
  // the text is returned as it came.
  if (first == 0xFFFD && !text.starts_with(json::utf8::replacement)) return std::string(text);
  // Two units are enough for one code point, which takes a surrogate pair above U+FFFF.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(first));
  UChar upper[8];
  // ICU returns at once when the status it is given already holds a failure, so it has to start at
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root locale, so the result doesn't depend on the user's language:
  // "i" becomes "I" under Turkish settings too.
  const int32_t upper_length = u_strToUpper(upper, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  for (int32_t k = 0; k < upper_length;) {
    UChar32 c;
    U16_NEXT(upper, k, upper_length, c);
    json::utf8::append_code_point(out, static_cast<char32_t>(c));
  }
  // The first decode left "at" just behind the first character, so the rest follows unchanged:
  // "max" gives "M" and then "ax", and "ßa" gives "SSa".
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string unreadable_version_text(std::string_view stopped_text, std::string_view output) {
  return fmt::format("{}\nits version couldn't be read: {}", stopped_text, first_line(output));
}

std::string agent_status_line(std::string_view display_name, std::string_view version,
                              std::string_view email, std::string_view plan) {
  // The detail is chosen from the capitalised plan: with no email and the plan "pro" it is "
  // (Pro)", and with neither it stays empty, so the line ends in "signed in."
  const std::string shown_plan = capitalised(plan);
  std::string detail;
  if (!email.empty() && !shown_plan.empty()) {
    detail = fmt::format(" as {} ({})", email, shown_plan);
  } else if (!email.empty()) {
    detail = fmt::format(" as {}", email);
  } else if (!shown_plan.empty()) {
    detail = fmt::format(" ({})", shown_plan);
  }
  return fmt::format("Found {} {}, signed in{}.", display_name, version, detail);
}

namespace detail {

// Goes through the checks in order and stops at the first that fails, returning a text for the
// user as the error. The limit applies to each of the two program runs separately, not to their
// sum.
std::expected<AgentProgram, std::string> find_claude_code_within(std::chrono::milliseconds limit) {
  auto program = find_program_in("claude", claude_fixed_candidates());
  if (!program) return std::unexpected(claude_missing_text());

  auto version_output = spawn_cli_within(*program, {"--version"}, claude_stopped_text, limit);
  if (!version_output) return std::unexpected(std::move(version_output.error()));
  constexpr std::string_view names[] = {"Claude Code"};
  std::optional<std::string> read = version_token(*version_output, names);
  if (!read) return std::unexpected(unreadable_version_text(claude_stopped_text, *version_output));
  std::string version = std::move(*read);
  // An older program takes "auth status" for a prompt: nothing more of it runs.
  if (version_below(version, claude_code_floor)) {
    return std::unexpected(too_old_text("Claude Code", version, claude_code_update));
  }

  auto auth_output = spawn_cli_within(*program, {"auth", "status"}, claude_stopped_text, limit);
  if (!auth_output) return std::unexpected(std::move(auth_output.error()));
  // If a member appears twice in the answer, its last value counts.
  auto auth = json::parse(*auth_output, {.duplicates = json::Duplicates::keep_last});
  // Stays null when the answer isn't JSON, isn't an object, or has no boolean "loggedIn". That
  // keeps an unreadable answer apart from a clear "false", which gets its own text below. It
  // points into auth, so auth must outlive it.
  const json::Value* logged_in = nullptr;
  if (auth && auth->is_object()) {
    if (auto found = auth->find("loggedIn"); found != auth->end() && found->is_boolean()) {
      logged_in = &*found;
    }
  }
  if (logged_in == nullptr) {
    return std::unexpected(fmt::format("{}\nits sign-in status couldn't be read: {}",
                                       claude_stopped_text, first_line(*auth_output)));
  }
  if (!logged_in->get<bool>()) {
    return std::unexpected(std::string(
        "Claude Code isn't signed in. Open a terminal, run claude and sign in there, then send "
        "your message again. Corvella never signs in for you."));
  }

  std::string email;
  if (const auto* value = string_member(*auth, "email")) email = value->get<std::string>();
  std::string plan;
  const auto* subscription = string_member(*auth, "subscriptionType");
  // A missing, non-string or empty subscription type falls back to the sign-in method; without
  // that too, the plan stays empty and the status line leaves it out.
  if (subscription && !subscription->get_ref<const std::string&>().empty()) {
    plan = subscription->get<std::string>();
  } else if (const auto* method = string_member(*auth, "authMethod")) {
    plan = method->get<std::string>();
  }
  // Built before the return below moves version away, since the status line needs its text.
  std::string status = agent_status_line("Claude Code", version, email, plan);
  return AgentProgram{*program, std::move(version), {}, std::move(status)};
}

}  // namespace detail

std::expected<AgentProgram, std::string> find_claude_code() {
  return detail::find_claude_code_within(
      std::chrono::duration_cast<std::chrono::milliseconds>(cli_time_limit));
}

}  // namespace corvella::agent::harness::transport::cli
