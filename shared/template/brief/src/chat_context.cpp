/*
 * Turns a user's message into the one turn that the chat's agent receives. `render_chat_context`
 * finds the named skills in the user's words, puts up to four notes above them, gathers the
 * pictures and sends it all over the harness channel. The note helpers return none when there is
 * nothing to say, which leaves the message as it was. What was already told lives in
 * `ChatMessageContext`: the template and web-search helpers read it and update it, so calling them
 * has an effect beyond the text they return.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/addin_log.h"
#include "json/utf8.h"
#include "template/brief.h"
#include "template/chat_context.h"

namespace corvella::templates {
namespace {

using agent::harness::HarnessRequest;
using agent::harness::ImageAttachment;

std::string before(std::string note, const std::string& text) {
  return std::move(note) + "\n\n" + text;
}

// Bytes of a multi-byte UTF-8 character fail the range test whether char is signed (negative) or
// unsigned (0x80 and up), so cutting punctuation never splits such a character.
bool is_ascii_punctuation(char c) {
  const bool printable = c > 0x20 && c < 0x7F;
  const bool alphanumeric =
      (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return printable && !alphanumeric;
}

// The text's words, split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // `next_code_point` moves `at` past the character, so `here` keeps where it began, which is
    // where a word ends. In "hi  /x" the first space (2) closes "hi" and sets `start` to 3; the
    // second has `here` equal to `start`, so no empty word is added; "/x" is left for the line
    // after the loop.
    const std::size_t here = at;
    if (json::utf8::is_white_space(json::utf8::next_code_point(text, at))) {
      if (here > start) words.push_back(text.substr(start, here - start));
      start = at;
    }
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

// The brief note for the chat's deck, when this message is the first about it.
std::optional<std::string> template_context_note(ChatMessageContext& chat, const DeckReader& deck) {
  // Either function of the reader may be unset, and calling an empty std::function throws, so both
  // are tested before use.
  const std::optional<ActiveDeck> active = deck.identity ? deck.identity() : std::nullopt;
  if (!active) return std::nullopt;
  // An empty `briefed_deck` differs from every path, so a chat's first message with a deck reads
  // its template. The full path is compared because two decks can share a short name.
  if (chat.briefed_deck != active->full_name) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<SharedTemplateIndex> read =
        deck.read_template ? deck.read_template() : std::nullopt;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    windows::write_addin_log(fmt::format("chat: read the template of {} ({} ms, {})",
                                         active->full_name, took.count(),
                                         read ? "ok" : "unreadable"));
    // The path is stored even when the read failed; that is what keeps an unreadable template from
    // being read again with each message.
    chat.briefed_deck = active->full_name;
    chat.deck_template = std::move(read);
    chat.briefed = false;
  }
  // The optional can be empty and the pointer in it can be null; both must be ruled out before the
  // double dereference below.
  if (chat.briefed || !chat.deck_template || !*chat.deck_template) return std::nullopt;
  const std::string brief = template_brief(**chat.deck_template);
  chat.briefed = true;
  windows::write_addin_log(
      fmt::format("chat: briefed on {} ({} chars)", active->full_name, brief.size()));
  return fmt::format(
      "[Context from corvella, not from the user: the user is working in \"{}\". Its "
      "template:\n{}]",
      active->name, brief);
}

// Each skill gets a block of its own with its whole text, in the order given and with a blank line
// between blocks. The joined names serve the log line alone.
std::optional<std::string> skills_note(const std::vector<agent::ReferenceDoc>& skills) {
  if (skills.empty()) return std::nullopt;
  std::string names;
  std::string blocks;
  for (const agent::ReferenceDoc& skill : skills) {
    if (!names.empty()) names += ", ";
    names += skill.name;
    if (!blocks.empty()) blocks += "\n\n";
    blocks += fmt::format(
        "[From corvella: the user chose the {0} skill (/{0}) for this message. Follow it:]\n\n{1}",
        skill.name, json::utf8::trim_white_space(skill.text));
  }
  windows::write_addin_log("chat: with the skills " + names);
  return blocks;
}

std::optional<std::string> attachments_note(std::span<const MessageAttachment> attachments) {
  if (attachments.empty()) return std::nullopt;
  std::string local;
  std::string picked;
  for (const MessageAttachment& file : attachments) {
    const std::string size = attachment_size_text(file.size);
    // The reference picks the list this file joins, so each list keeps the message's order and its
    // own commas. A local a.txt of 500 bytes and a picked b.txt of 2048 give "the user attached
    // a.txt (500 bytes); and the user picked from their Microsoft 365 b.txt (...; 2 KB)".
    std::string& list = file.source ? picked : local;
    if (!list.empty()) list += ", ";
    list += file.source ? fmt::format("{} ({}; {})", file.name, *file.source, size)
                        : fmt::format("{} ({})", file.name, size);
  }
  std::string phrases;
  if (!local.empty()) phrases = "the user attached " + local;
  if (!picked.empty()) {
    if (!phrases.empty()) phrases += "; and ";
    phrases += "the user picked from their Microsoft 365 " + picked;
  }
  return fmt::format(
      "[From corvella: {}, in the workspace's attachments folder. Read them with the python tool "
      "(to_markdown(name) gives the text; the skills say more). Pictures among them come with "
      "this message when they can; read attachments/<name> shows one again.]",
      phrases);
}

// Reports a difference from the last value told, so a switch turned off and on again between two
// messages yields no note. While nothing has been told, it stays silent and leaves
// `web_search_told` empty.
std::optional<std::string> web_search_note(ChatMessageContext& chat) {
  if (!chat.web_search_told || *chat.web_search_told == chat.web_search) return std::nullopt;
  chat.web_search_told = chat.web_search;
  windows::write_addin_log(
      fmt::format("chat: telling the agent web search is {}", chat.web_search ? "on" : "off"));
  return chat.web_search
             ? "[From corvella, not from the user: the user turned web search on. You can search "
               "the web and read web pages again.]"
             : "[From corvella, not from the user: the user turned web search off. You can't "
               "search the web or read web pages now; don't try.]";
}

// The file's bytes when it is a regular file of at most `max_picture_bytes`; a link is not
// followed, so a name can only ever reach a file of the folder itself.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat status {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) <= max_picture_bytes) {
    // The one extra byte makes an oversized file visible: reading 3,750,001 bytes proves it is
    // past the bound, while a full buffer of exactly the bound could not tell.
    std::string data(max_picture_bytes + 1, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the end of the file or
    // a full buffer.
    while (filled < data.size()) {
      const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // A file that grew past the bound since its size was taken is passed over too.
    if (filled <= max_picture_bytes) {
      data.resize(filled);
      bytes = std::move(data);
    }
  }
  ::close(fd);
  return bytes;
}

// Only the name's last component is joined to the folder: a name such as "../x" or "a/b" never
// reaches outside it.
std::optional<std::filesystem::path> attachment_path(const std::filesystem::path& folder,
                                                     std::string_view name) {
  const std::filesystem::path last = std::filesystem::path(name).filename();
  // A name ending in a slash has an empty last component, and "." and ".." would mean the folder
  // itself and its parent.
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return folder / last;
}

}  // namespace

std::string attachment_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  // Dividing by 1024.0 keeps the fraction for rounding: 1536 bytes are 1.5 and become "2 KB". Just
  // under the limit, 1,048,575 bytes read "1024 KB".
  if (bytes < 1'048'576)
    return fmt::format("{} KB", static_cast<std::uint64_t>(std::round(bytes / 1024.0)));
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

std::vector<agent::ReferenceDoc> named_skills(std::string_view text,
                                              std::span<const agent::ReferenceDoc> skills) {
  std::vector<agent::ReferenceDoc> named;
  for (std::string_view word : words_of(text)) {
    if (!word.starts_with('/')) continue;
    word.remove_prefix(1);
    // Cuts the end only: "/notes)." becomes "notes", and a hyphen inside a name stays. A word such
    // as "(/notes" was passed over above because it doesn't begin with the slash.
    while (!word.empty() && is_ascii_punctuation(word.back()))
      word.remove_suffix(1);
    for (const agent::ReferenceDoc& skill : skills) {
      if (skill.name != word) continue;
      const bool taken = std::ranges::any_of(
          named, [&](const agent::ReferenceDoc& earlier) { return earlier.name == skill.name; });
      if (!taken) named.push_back(skill);
      // The first skill of a name settles the word, whether it was added now or had been named
      // earlier.
      break;
    }
  }
  return named;
}

std::optional<ImageAttachment> next_picture_attachment(
    std::span<const MessageAttachment>::iterator& at,
    std::span<const MessageAttachment>::iterator end,
    const std::filesystem::path& attachments_folder) {
  for (; at != end; ++at) {
    const MessageAttachment& file = *at;
    // The stated size spares opening a file known to be too large; `read_small_file` still checks
    // the real one.
    if (file.size > max_picture_bytes) continue;
    const std::optional<std::filesystem::path> path =
        attachment_path(attachments_folder, file.name);
    if (!path) continue;
    std::optional<std::string> bytes = read_small_file(*path);
    if (!bytes || bytes->size() <= 2) continue;
    // The leading bytes decide the type, so a wrong file extension doesn't matter.
    const bool jpeg = bytes->starts_with("\xFF\xD8\xFF");
    const bool png = bytes->starts_with("\x89PNG");
    if (!jpeg && !png) continue;
    // Returning skips the loop's own increment; without this step the caller's next call would
    // find the same picture again, without end.
    ++at;
    return ImageAttachment{file.name, std::move(*bytes), jpeg};
  }
  return std::nullopt;
}

void queue_user_message(ChatMessageContext& chat, const HarnessRequests* requests,
                        std::string text) {
  if (requests == nullptr) return;
  // A loop that has gone drops the message; the count still says it was handed over.
  (void)requests->send(HarnessRequest{HarnessRequest::Turn{std::move(text), {}}});
  ++chat.messages_sent;
}

void render_chat_context(ChatMessageContext& chat, const HarnessRequests* requests,
                         const std::filesystem::path& attachments_folder, const DeckReader& deck,
                         std::string_view text, std::span<const MessageAttachment> attachments) {
  const std::vector<agent::ReferenceDoc> docs = agent::reference_docs();
  // Taken from the user's words before any note is added, so a "/name" inside a note can't select
  // a skill.
  const std::vector<agent::ReferenceDoc> skills = named_skills(text, docs);

  std::string message(text);
  // Each note goes on top of what is there, so the calls run from the bottom of the finished
  // message to its top: the template note lands right above the user's words, and the web-search
  // note, added last, comes first.
  if (auto note = template_context_note(chat, deck)) message = before(std::move(*note), message);
  if (auto note = skills_note(skills)) message = before(std::move(*note), message);
  if (auto note = attachments_note(attachments)) message = before(std::move(*note), message);
  if (auto note = web_search_note(chat)) message = before(std::move(*note), message);

  if (requests == nullptr) return;
  std::vector<ImageAttachment> pictures;
  auto at = attachments.begin();
  // `at` is passed by reference and carries the position from one call to the next, so the
  // attachments are walked once and the pictures keep their order.
  while (auto picture = next_picture_attachment(at, attachments.end(), attachments_folder))
    pictures.push_back(std::move(*picture));
  if (pictures.empty()) {
    queue_user_message(chat, requests, std::move(message));
    return;
  }
  (void)requests->send(
      HarnessRequest{HarnessRequest::Turn{std::move(message), std::move(pictures)}});
  ++chat.messages_sent;
}

}  // namespace corvella::templates
