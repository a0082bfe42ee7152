/*
 * Takes a user's message from the pane to the agent's harness. start_chat_turn opens and checks
 * the files, copies them into the chat's private folder, posts the chat's row, queues a turn
 * record and then renders the message for the harness. Refusals come back as a ChatNotice, and
 * they all happen before the session's attachments or turn queue change. The queued record is what
 * the event pump picks up when the harness reports that a turn began, so records must be queued in
 * the order messages are sent. The other functions give names, titles and deck ids to that path,
 * or send a follow-up outside it.
 */
#include "agent/chat/session/send.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/shape_refs.h"
#include "base/addin_log.h"
#include "system/private_files.h"

namespace corvella::agent {
namespace {

using Paths = std::vector<std::filesystem::path>;
using SendResult = std::expected<Paths, ChatNotice>;

SendResult plain_notice(std::string text) {
  return std::unexpected(ChatNotice{std::move(text), ChatNotice::Kind::plain});
}

std::string system_text(int error) {
  return std::generic_category().message(error);
}

// A path that ends in a slash has an empty filename, so "/tmp/a/" is shown whole while
// "/tmp/a.txt" is shown as "a.txt".
std::string shown_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return name.empty() ? path.string() : name.string();
}

std::string too_large_text(std::string_view name, std::uint64_t size) {
  return fmt::format("{} is {}; files can be at most {}.", name, megabytes_text(size),
                     megabytes_text(max_attachment_bytes));
}

std::optional<std::string> drive_note(const Microsoft365File& file) {
  std::string changed;
  // The date is the first ten bytes, taken only when they end at a character's boundary.
  if (file.changed.size() >= 10 &&
      (file.changed.size() == 10 ||
       (static_cast<unsigned char>(file.changed[10]) & 0xC0) != 0x80)) {
    // "2031-02-03T10:00" gives ", changed 2031-02-03"; a shorter text leaves the date out of the
    // note.
    changed = ", changed " + file.changed.substr(0, 10);
  }
  return fmt::format("@{} in the message; {}{}", file.mention, file.location, changed);
}

// Failures are ignored because the copies are already in the chat's folder. With two downloads in
// one folder, the first pass finds it still occupied and the second removes it.
void remove_downloads(const std::vector<Microsoft365File>& files) {
  for (const Microsoft365File& file : files) {
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
    const std::filesystem::path parent = file.path.parent_path();
    // is_empty returns false when it fails, so a folder that can't be read is left in place.
    if (!parent.empty() && std::filesystem::is_empty(parent, ignored)) {
      std::filesystem::remove(parent, ignored);
    }
  }
}

std::string join_names(const std::vector<Attachment>& files) {
  std::string joined;
  for (const Attachment& file : files) {
    if (!joined.empty()) joined += ", ";
    joined += file.name;
  }
  return joined;
}

// The deck's tag for the chats row: its own, an older chat's of the same path, or a new one set
// on the deck; "" when no deck is open or it can't keep one.
std::string chat_deck_tag(ChatSession& session, const std::optional<windows::DeckIdentity>& deck,
                          const windows::DeckHost& host) {
  if (!deck) return {};
  if (!deck->tag.empty()) return deck->tag;
  std::expected<std::string, std::string> tag =
      latest_deck_tag(*deck, session.store.get()).value_or(std::string());
  // An empty text means no earlier tag was found. If making an id fails, the error lands in `tag`,
  // which skips the write to the deck and reaches the log below.
  if (tag && tag->empty()) tag = new_deck_id();
  if (tag) {
    // An id the deck didn't take is dropped, so the chat's row can't point to a tag that the deck
    // lacks.
    if (auto set = host.tag_new_chat_deck(*tag); !set)
      tag = std::unexpected(std::move(set.error()));
  }
  if (!tag) {
    windows::write_addin_log(fmt::format("chat: {} can't keep an id: {}", deck->name, tag.error()));
    return {};
  }
  windows::write_addin_log(fmt::format("chat: {} has the id {}", deck->name, *tag));
  return std::move(*tag);
}

// The message `sent` is kept with the row until its turn is stored.
void list_chat(ChatSession& session, ChatStore& store, const std::string& title,
               const windows::DeckHost& host, std::optional<ShownTurn> sent) {
  // The identity is read before the deck may get its tag, so a new tag reaches the listing through
  // chat_deck_tag's result and not through `deck`.
  const std::optional<windows::DeckIdentity> deck = host.deck_identity();
  ChatListing listing;
  listing.id = session.chat_id;
  listing.title = title;
  listing.deck_tag = chat_deck_tag(session, deck, host);
  if (deck) {
    listing.deck = deck->full_name;
    listing.deck_title = deck->name;
  }
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  post_chat_row(store, std::move(listing), now, std::move(sent));
}

// A message the agent refused to start for (another window holds the chat): stored in its chat
// with the refusal `notice`, as the pane shows it.
void store_refused_message(ChatSession& session, std::string_view text, const std::string& notice,
                           const windows::DeckHost& deck) {
  ChatStore* const store = chat_store_for_writes(session);
  // A deleted chat gets no row here, since writing one would bring it back to the list.
  if (!store || session.chat_id.empty() || store->chat_deleted(session.chat_id)) return;
  ShownTurn turn;
  turn.message = std::string(text);
  turn.answer.push_back(Shown{Shown::Error{notice}});
  // No `sent` message goes with the row: the whole turn, already answered by the error, is posted
  // just below. The title has only the text to go by, as no file has been copied yet.
  list_chat(session, *store, chat_title(text, {}), deck, std::nullopt);
  // A read of the chat waits for it, as for a turn sent to a harness loop.
  store->expect_turn(session.chat_id);
  // The closure owns its copies of the id and the turn, so it doesn't depend on this call's locals
  // when the store runs it.
  store->post_write([chat_id = session.chat_id, turn = std::move(turn)](ChatStore& on) {
    (void)index_turn_text(on, chat_id, turn);
    if (auto stored = append_turn(on, chat_id, turn); !stored)
      windows::write_addin_log("chat: " + stored.error());
  });
}

// Checks every file of the message before any is copied.
std::expected<std::vector<CheckedAttachment>, std::string> check_files(const Paths& paths) {
  // Each checked file holds an open descriptor until the list is destroyed. A failure part way
  // returns early and closes those opened so far.
  std::vector<CheckedAttachment> checked;
  for (const std::filesystem::path& path : paths) {
    auto file = check_attachment(path);
    if (!file) return std::unexpected(std::move(file.error()));
    checked.push_back(std::move(*file));
  }
  return checked;
}

// Copies the files under their new names; on a failure removes the copies already made.
std::expected<std::vector<Attachment>, std::string> copy_files(
    const std::vector<CheckedAttachment>& files, const ChatAttachments& attachments) {
  // Starts with the names the chat already uses and grows with each copy, so two files called
  // "a.pdf" in one message become "a.pdf" and "a (2).pdf".
  std::vector<std::string> taken;
  for (const Attachment& file : attachments.files)
    taken.push_back(file.name);
  std::vector<Attachment> copied;
  for (const CheckedAttachment& file : files) {
    std::string name = unused_attachment_name(file.name(), taken);
    taken.push_back(name);
    auto size = copy_checked_attachment(file, attachments.folder / name);
    if (!size) {
      std::error_code ignored;
      std::filesystem::remove(attachments.folder / name, ignored);
      for (const Attachment& made : copied)
        std::filesystem::remove(attachments.folder / made.name, ignored);
      return std::unexpected(std::move(size.error()));
    }
    // The size is the number of bytes copied, which can differ from the checked size if the file
    // changed in between. The note stays empty here; start_chat_turn fills it for drive files.
    copied.push_back(Attachment{std::move(name), std::nullopt, *size});
  }
  return copied;
}

}  // namespace

CheckedAttachment::CheckedAttachment(std::string name, int fd, std::uint64_t size)
    : name_(std::move(name)), fd_(fd), size_(size) {}

// The moved-from object gets -1, so its destructor doesn't close the descriptor that now belongs
// to the new one.
CheckedAttachment::CheckedAttachment(CheckedAttachment&& other) noexcept
    : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

CheckedAttachment::~CheckedAttachment() {
  // Zero is a valid descriptor, so only negative values mean there is nothing to close.
  if (fd_ >= 0) ::close(fd_);
}

// Facts are taken from the open descriptor, and the copy later reads the same descriptor. A file
// swapped in at this path after the check is therefore not the one copied.
std::expected<CheckedAttachment, std::string> check_attachment(const std::filesystem::path& path) {
  std::string name = shown_name(path);
  // O_NONBLOCK: a pipe or device in the file's place must not hang the UI thread at the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Saved at once, because later library calls may overwrite errno.
    const int error = errno;
    // With O_NOFOLLOW, a symbolic link as the last part of the path fails with ELOOP.
    if (error == ELOOP) return std::unexpected(fmt::format("{} isn't a file.", name));
    return std::unexpected(fmt::format("{} can't be attached: {}", name, system_text(error)));
  }
  struct stat facts {};
  const int stat_error = ::fstat(fd, &facts) == 0 ? 0 : errno;
  // Takes ownership of the descriptor before the checks below, so each early return closes it.
  CheckedAttachment file(name, fd, static_cast<std::uint64_t>(facts.st_size));
  if (stat_error != 0) {
    return std::unexpected(fmt::format("{} can't be attached: {}", name, system_text(stat_error)));
  }
  if (!S_ISREG(facts.st_mode)) return std::unexpected(fmt::format("{} isn't a file.", name));
  // A file of exactly the limit passes.
  if (file.size() > max_attachment_bytes) return std::unexpected(too_large_text(name, file.size()));
  return file;
}

// Copies the checked file's bytes to a new private file; the bytes copied, or the failure text
// ("{name} couldn't be attached: ..." or, when the file grew past the limit, its size text).
std::expected<std::uint64_t, std::string> copy_checked_attachment(
    const CheckedAttachment& source, const std::filesystem::path& target) {
  // O_EXCL makes the open fail if the name already exists, so a file in the folder isn't
  // overwritten.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        corvella_system::private_file_mode);
  if (fd < 0) {
    return std::unexpected(
        fmt::format("{} couldn't be attached: {}", source.name(), system_text(errno)));
  }
  // Used for its destructor, which closes the target on every return; its size is not read.
  CheckedAttachment out(source.name(), fd, 0);
  std::array<char, 65536> buffer{};
  std::uint64_t copied = 0;
  for (;;) {
    // Reads on from the descriptor's current position, so a checked file can be copied once: a
    // second call would find the end at once and report 0 bytes.
    const ssize_t got = ::read(source.fd(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          fmt::format("{} couldn't be attached: {}", source.name(), system_text(errno)));
    }
    if (got == 0) break;
    copied += static_cast<std::uint64_t>(got);
    // Counted again while copying, because the file may have grown since the check. The test comes
    // before the write, so the target doesn't pass the limit.
    if (copied > max_attachment_bytes)
      return std::unexpected(too_large_text(source.name(), copied));
    std::size_t written = 0;
    // write may take fewer bytes than asked: of 65536 it may take 40000, and the next round then
    // writes the other 25536 from offset 40000.
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t put =
          ::write(fd, buffer.data() + written, static_cast<std::size_t>(got) - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(
            fmt::format("{} couldn't be attached: {}", source.name(), system_text(errno)));
      }
      written += static_cast<std::size_t>(put);
    }
  }
  return copied;
}

std::string megabytes_text(std::uint64_t bytes) {
  // A megabyte here is 1024 * 1024 bytes, so 1572864 gives "1.5 MB".
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

// Names that differ only in case count as the same: with "Photo.JPG" taken, "photo.jpg" becomes
// "photo (2).jpg".
std::string unused_attachment_name(std::string_view name, const std::vector<std::string>& taken) {
  const auto collides = [&](std::string_view candidate) {
    return std::ranges::any_of(
        taken, [&](const std::string& used) { return same_text_ignoring_case(used, candidate); });
  };
  if (!collides(name)) return std::string(name);
  std::string_view stem = name;
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  // The number goes before the last extension, so "a.tar.gz" becomes "a.tar (2).gz". A leading dot
  // starts no extension: ".env" becomes ".env (2)".
  if (dot != std::string_view::npos && dot != 0 && name != "..") {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  // Ends because `taken` is finite and each number gives a different candidate.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, extension);
    if (!collides(candidate)) return candidate;
  }
}

std::string chat_title(std::string_view text, const std::vector<Attachment>& files) {
  std::string title;
  std::size_t at = 0;
  constexpr std::string_view white = " \t\n\r\f\v";
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(white, at);
    if (start == std::string_view::npos) break;
    // After the last word find_first_of returns npos, which the min turns into the end of the
    // text.
    const std::size_t end = std::min(text.find_first_of(white, start), text.size());
    if (!title.empty()) title += ' ';
    title += text.substr(start, end - start);
    at = end;
  }
  // A message of white space alone takes its first file's name; with no files either, the title
  // stays empty.
  if (title.empty() && !files.empty()) title = files.front().name;
  // Characters are counted as Unicode scalar values: a UTF-8 lead byte starts each.
  std::size_t characters = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
    // The byte offset where the 60th character starts. A title of 60 characters stays whole; one
    // of 61 keeps its first 59 and gets an ellipsis, which makes 60 again.
    if (characters == 59) cut = i;
    ++characters;
  }
  if (characters > 60) title = title.substr(0, cut) + "\xE2\x80\xA6";
  return title;
}

std::expected<std::string, std::string> new_deck_id() {
  auto tag = new_deck_tag();
  if (!tag) return std::unexpected(tag.error().message());
  return std::move(*tag);
}

// Queues no turn record and posts no row, so the pump starts an empty record for this turn. The
// caller must raise running_turns itself, as the template check does.
void send_followup_message(ChatSession& session, std::string text) {
  if (!session.harness) return;
  (void)session.harness->requests.send(
      harness::HarnessRequest{harness::HarnessRequest::Turn{std::move(text), {}}});
}

void render_chat_context(ChatSession& session, std::string_view text,
                         const std::vector<Attachment>& files, const windows::DeckHost& deck) {
  std::vector<templates::MessageAttachment> attachments;
  for (const Attachment& file : files)
    attachments.push_back({file.name, file.note, file.size});
  templates::DeckReader reader;
  reader.identity = [&deck]() -> std::optional<templates::ActiveDeck> {
    std::optional<windows::DeckIdentity> identity = deck.deck_identity();
    if (!identity) return std::nullopt;
    return templates::ActiveDeck{identity->full_name, identity->name};
  };
  reader.read_template = [&deck] { return deck.current_deck_template(); };
  // The count before rendering shows how many messages the call sent: from 4 to 5 adds one running
  // turn, and an unchanged count adds none. The pump lowers running_turns as turns end.
  const std::uint32_t sent = session.message_context.messages_sent;
  templates::render_chat_context(session.message_context,
                                 session.harness ? &session.harness->requests : nullptr,
                                 session.attachments.folder, reader, text, attachments);
  session.running_turns += session.message_context.messages_sent - sent;
}

std::expected<std::vector<std::filesystem::path>, ChatNotice> start_chat_turn(
    ChatSession& session, std::string_view text, const std::vector<LocalFile>& local_files,
    const std::vector<Microsoft365File>& drive_files, const windows::DeckHost& deck) {
  // A chats.db that couldn't be opened is tried again before the message goes to the harness.
  (void)ensure_chat_store(session);
  if (auto ready = prepare_chat_harness(session); !ready) {
    if (session.harness_refused) store_refused_message(session, text, ready.error().text, deck);
    return std::unexpected(ready.error());
  }
  // Local files go first and drive files after them; the notes below rely on this order.
  Paths paths;
  for (const LocalFile& file : local_files)
    paths.push_back(file.path);
  for (const Microsoft365File& file : drive_files)
    paths.push_back(file.path);
  if (paths.size() > max_message_files) {
    return plain_notice(fmt::format("Attach at most {} files to a message.", max_message_files));
  }
  auto checked = check_files(paths);
  if (!checked) return plain_notice(std::move(checked.error()));
  // A message without files still goes out when there is no chats folder.
  if (session.chats_folder.empty()) {
    // Without the local folder there is no private place for the chat's files.
    if (!paths.empty()) {
      return plain_notice("The chat's folder couldn't be made: LOCALAPPDATA is not set");
    }
  } else if (auto made = corvella_system::make_private_folders(session.attachments.folder); made) {
    return plain_notice("The chat's folder couldn't be made: " + made.message());
  }
  auto copied = copy_files(*checked, session.attachments);
  if (!copied) return plain_notice(std::move(copied.error()));
  std::vector<Attachment> attached = std::move(*copied);
  // Copies keep the order of `paths`: with 2 local files, attached[2] belongs to drive_files[0].
  for (std::size_t i = local_files.size(); i < attached.size(); ++i) {
    attached[i].note = drive_note(drive_files[i - local_files.size()]);
  }
  // From here on these names are taken for the chat's later messages.
  session.attachments.files.insert(session.attachments.files.end(), attached.begin(),
                                   attached.end());
  // Must follow the copying, which reads from these files; the refusals above leave the downloads
  // where they are.
  remove_downloads(drive_files);
  if (!attached.empty()) windows::write_addin_log("chat: attached " + join_names(attached));

  const std::string title = chat_title(text, attached);
  // Kept as sent until its turn is stored: a run killed before keeps it, marked unanswered.
  ShownTurn sent;
  sent.message = std::string(text);
  for (const Attachment& file : attached)
    sent.files.push_back(file.name);
  if (ChatStore* store = chat_store_for_writes(session);
      store && !store->chat_deleted(session.chat_id))
    list_chat(session, *store, title, deck, sent);
  // A missing store doesn't stop the message: the user is told that the chat isn't saved, and the
  // turn goes on.
  if (!session.store && session.store_problem && session.store_problem_told != session.chat_id) {
    session.store_notice = "This chat can't be saved: " + *session.store_problem;
    // Told once a chat: the next message of the same chat says nothing new.
    session.store_problem_told = session.chat_id;
    session.store_problem_told_text = *session.store_notice;
  }
  if (session.store_notice) {
    // The exchange clears the notice as it is queued, so the next message doesn't repeat it.
    session.pending_updates.push_back(
        ChatUpdate{ChatUpdate::Notice{*std::exchange(session.store_notice, std::nullopt)}});
  }

  TurnRecord next;
  next.turn.message = std::string(text);
  for (const Attachment& file : attached)
    next.turn.files.push_back(file.name);
  // A message sent while the one before has not begun its turn (held for the answer before it,
  // or stopped and its end not taken yet) waits behind it, never in its place.
  if (session.next_turn) {
    // The pump moves the front of this queue into next_turn each time a turn starts, which keeps
    // records matched to turns in sending order.
    session.waiting_turns.push_back(std::move(next));
  } else {
    session.next_turn = std::move(next);
  }
  session.last_message = LastMessage{std::string(text), attached};
  // Comes after the record is queued, since this call may send the message and so lead to the
  // turn's start.
  render_chat_context(session, text, attached, deck);

  Paths result;
  for (const Attachment& file : attached)
    result.push_back(session.attachments.folder / file.name);
  return result;
}

}  // namespace corvella::agent
