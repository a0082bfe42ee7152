/*
 * Writes changes of conversations and kept values as log lines, and reads such lines back into a
 * conversation. On the way out, open_log starts a log with its header line, and put_line numbers
 * each line and adds it to the log's pending bytes. log_conversation_changes does this under the
 * session mutex and decides whether the new changes can follow what the log holds. On the way
 * back, replay_log checks the header and then applies the records in order. The header's lineage
 * links the two: a conversation remembers it in its mark, which shows whether it belongs to the
 * log.
 */
#include "gantry/memory/replay.h"

#include <chrono>
#include <limits>

#include "gantry/http/random.h"

namespace gantry_memory {

namespace conversation = gantry_core::conversation;

namespace {
// Reserved as a lineage: a replayed conversation carries it in its mark to say that it is tied to
// no log. new_lineage avoids it and check_first_line refuses it.
constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();
// A conversation change whose messages hold this much text is written in chunks of about this
// size (each at least one whole value of its line).
constexpr std::size_t long_line_chunk = std::size_t{1} << 20;
}  // namespace

// A clock set before 1970 gives 0, as the cast would turn a negative count into a huge time.
std::uint64_t now_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Mixes the time with random bits, so that two logs made in the same instant still differ. The
// result is neither 0 nor all ones, since both mean "no log" in a conversation's mark.
std::uint64_t new_lineage() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t time = 0;
  // Counts ticks of 100 ns, so 1 s is 10,000,000 ticks.
  auto ticks =
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
          since)
          .count();
  if (ticks >= 0) {
    std::uint64_t d = static_cast<std::uint64_t>(ticks);
    // 15,000,000 ticks give s = 1 and ns = 500,000,000. Swapping the halves of s moves its
    // fast-changing low bits to the top (1 becomes 2^32), while ns, which is below 2^30, fills the
    // low half.
    std::uint64_t s = d / 10000000;
    std::uint64_t ns = (d % 10000000) * 100;
    time = ((s << 32) | (s >> 32)) ^ ns;
  }
  std::uint64_t lineage = time ^ gantry_http::random_bits();
  if (lineage == all_ones) return all_ones - 1;
  if (lineage == 0) return 1;
  return lineage;
}

Header new_header(std::string log, std::optional<std::string> parent) {
  return Header{std::string(kSessionFormat), std::move(log), std::move(parent), new_lineage(), {}};
}

// Gives the header only if the line reads as one, its format is readable and its lineage is
// usable. Every other line ends in an error.
StoreResult<Header> check_first_line(std::string_view log, std::string_view line) {
  auto read = read_log_record(line);
  if (read) {
    if (const auto* meta = std::get_if<ReadMeta>(&*read)) {
      if (const auto* header = std::get_if<Header>(&meta->meta)) {
        if (header->format && readable_session_format(*header->format)) {
          if (header->lineage == 0 || header->lineage == all_ones)
            return std::unexpected(
                StoreError::unreadable(std::string(log), 1, "a header without the log's lineage"));
          return *header;
        }
        return std::unexpected(StoreError::format(std::string(log), header->format.value_or("")));
      }
    }
  }
  // The line gave no header as a record, so read_header tries it once more, just to name the
  // format in the error. An empty string stands for no format found.
  auto bare = read_header(line);
  std::string found = bare && bare->format ? *bare->format : "";
  return std::unexpected(StoreError::format(std::string(log), found));
}

// Returns the reason for a refusal, or nothing once the record is applied. A state record with a
// null value counts as one without a value: both drop the key. What is neither header nor state
// record is taken as the log's retirement, so a new kind of record needs its own branch before
// that.
std::optional<std::string> apply_meta(const MetaRecord& meta, LogMetaState& state) {
  if (std::holds_alternative<Header>(meta)) return "a second header";
  if (const auto* record = std::get_if<StateRecord>(&meta)) {
    if (record->value && !record->value->is_null()) {
      state.kept.insert_or_assign(record->key, *record->value);
    } else if (auto it = state.kept.find(record->key); it != state.kept.end()) {
      state.kept.erase(it);
    }
    return std::nullopt;
  }
  state.retired = true;
  return std::nullopt;
}

namespace {

// Lines are taken while the session is logging, whether or not the store takes them now: while
// a failure stands they are held in the pending bytes, and the pass after the retry appends them,
// so that the log never has to be written anew for what a failure held back.
bool is_logging(const WriterState& state) {
  return state.logging;
}

// Writes one line to a log's pending bytes (a long one partly to the store, given `chunks`); a
// writer failure becomes the store's failure. A line the store did not take (a failure before or
// while its chunks left) is held whole after what the store took of it.
bool put_line(WriterState& state, LogWriter& log, std::uint64_t t,
              const std::optional<gantry_core::completion::message::Author>& by,
              const LineBody& body, const LineChunks* chunks = nullptr) {
  // The envelope takes two counters: the lines of this log, and the lines of all logs of the
  // session. Both move on only after success, so a line that failed uses up no number.
  auto written = serialize_log_record(log.pending, Envelope{log.lines, state.line_counter, t}, by,
                                      body, chunks);
  if (!written) {
    state.failure = written.error().text();
    return false;
  }
  ++log.lines;
  ++state.line_counter;
  return true;
}

// JSON equality where 1 and 1.0 differ.
bool same_value(const json::Value& a, const json::Value& b) {
  // The types are compared at every depth, so [1] and [1.0] differ as well. For objects, equal
  // sizes and every key of a found in b are enough, whatever the order of the keys.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

// The returned function holds `files` by reference, so the area must outlive it. It looks under
// the same "blobs/" folder that store_blob_writer fills.
BlobReader store_blob_reader(FileArea& files) {
  return [&files](std::string_view name) -> std::expected<std::string, std::string> {
    auto bytes = files.read_file("blobs/" + std::string(name));
    if (!bytes) return std::unexpected(bytes.error().text());
    return std::move(*bytes);
  };
}

BlobWriter store_blob_writer(FileArea& files) {
  return
      [&files](std::string_view name, std::string_view bytes) -> std::expected<void, std::string> {
        auto written = files.write_file("blobs/" + std::string(name), bytes);
        if (!written) return std::unexpected(written.error().text());
        return {};
      };
}

namespace {

// Gives a pointer into the edit itself, so callers can swap messages in place. It is null for the
// other kinds of edit, Reset among them.
std::vector<conversation::Entry>* entries_of(conversation::Edit& edit) {
  if (auto* push = std::get_if<conversation::Edit::Push>(&edit.value)) return &push->entries;
  if (auto* splice = std::get_if<conversation::Edit::Splice>(&edit.value)) return &splice->with;
  return nullptr;
}

// The copy of a change that is written: its inline images moved into blobs.
std::expected<conversation::Edit, std::string> with_blobs(const conversation::Edit& edit,
                                                          const BlobWriter& write) {
  // A message with inline images is replaced in the copy by a new one. The conversation's own
  // message stays as it is, images included.
  conversation::Edit copy = edit;
  if (auto* entries = entries_of(copy)) {
    for (auto& entry : *entries) {
      if (!entry.message || !has_inline_images(*entry.message)) continue;
      auto stored = store_images_as_blobs(*entry.message, write);
      if (!stored) return std::unexpected(std::move(stored.error()));
      entry.message =
          std::make_shared<const gantry_core::completion::message::Message>(std::move(*stored));
    }
  }
  return copy;
}

}  // namespace

// Returns null if the session is not logging or the header could not be written. `parent` matters
// only for a log made here: it sets the depth to the parent's plus one, if the parent is open.
LogWriter* open_log(WriterState& state, std::string_view name,
                    const std::optional<std::string>& parent) {
  if (!is_logging(state)) return nullptr;
  if (auto it = state.logs.find(name); it != state.logs.end()) return &it->second;
  LogWriter log;
  if (parent) {
    if (auto p = state.logs.find(*parent); p != state.logs.end()) log.depth = p->second.depth + 1;
  }
  log.meta.header = new_header(std::string(name), parent);
  // The log enters the map only after its header line is written, so a log found there has its
  // header as first line.
  if (!put_line(state, log, now_millis(), std::nullopt, MetaRecord{log.meta.header}))
    return nullptr;
  return &state.logs.emplace(std::string(name), std::move(log)).first->second;
}

bool write_meta(WriterState& state, std::string_view name, const MetaRecord& meta) {
  LogWriter* log = open_log(state, name);
  if (!log) return false;
  return put_line(state, *log, now_millis(), std::nullopt, meta);
}

// Writes a line only if the value differs from the kept one: with 1 kept, another 1 writes
// nothing, but 1.0 does. Null means removal, and removing from an unknown log does not create that
// log.
void keep_state_value(WriterState& state, std::string_view name, std::string key,
                      std::optional<json::Value> value, std::uint64_t mark) {
  if (value && value->is_null()) value.reset();
  auto it = state.logs.find(name);
  if (it != state.logs.end()) {
    auto kept = it->second.meta.kept.find(key);
    bool is_kept = kept != it->second.meta.kept.end();
    if (value ? (is_kept && same_value(kept->second, *value)) : !is_kept) return;
  } else if (!value) {
    return;
  }
  bool known = it != state.logs.end();
  if (!write_meta(state, name, MetaRecord{StateRecord{key, value}})) return;
  if (!known) return;
  LogMetaState& meta = state.logs.find(name)->second.meta;
  // Bits from earlier calls stay set.
  meta.mark |= mark;
  if (value) {
    meta.kept.insert_or_assign(std::move(key), std::move(*value));
  } else if (auto kept = meta.kept.find(key); kept != meta.kept.end()) {
    meta.kept.erase(kept);
  }
}

void retire_log(WriterState& state, std::string_view name) {
  write_meta(state, name, MetaRecord{Retired{}});
}

std::vector<conversation::LoggedEdit> log_conversation_changes(SessionLog& session,
                                                               std::string_view name,
                                                               conversation::Conversation& conv) {
  std::lock_guard lock(session.mutex);
  // The outbox is emptied whether or not there is a store. A moved-from vector has no promised
  // content, hence the clear.
  std::vector<conversation::LoggedEdit> pending = std::move(conv.outbox);
  conv.outbox.clear();
  if (!session.store) return pending;
  WriterState& state = session.state;
  LogWriter* log = open_log(state, name);
  if (!log) return pending;

  const std::uint64_t identity = log->meta.header.lineage;
  // The number of changes before the pending ones: with changes at 7 and two pending, the log must
  // hold 5. The test keeps the subtraction from wrapping.
  const std::uint64_t base = conv.changes > pending.size() ? conv.changes - pending.size() : 0;
  const bool remembers_none = conv.mark == 0 || conv.mark == all_ones;
  // The pending changes may follow only if the log holds all that came before them. That needs the
  // same count and the same lineage, or an empty log and a conversation tied to none.
  const bool in_step =
      log->changes == base && (conv.mark == identity || (log->changes == 0 && remembers_none));

  std::vector<conversation::LoggedEdit> to_write;
  if (in_step) {
    to_write = std::move(pending);
  } else {
    // Otherwise a single Reset with the whole conversation takes the place of the pending changes.
    // It is copied after the outbox was emptied, so it carries none of them.
    conversation::LoggedEdit reset;
    reset.edit.value =
        conversation::Edit::Reset{std::make_shared<const conversation::Conversation>(conv)};
    to_write.push_back(std::move(reset));
  }
  std::vector<conversation::LoggedEdit> written;
  const BlobWriter blobs = store_blob_writer(*session.store);
  // The line of a long message leaves for the store as it is written: it is never held whole
  // beside the conversation that holds the message.
  const LineChunks chunks{long_line_chunk, [&](std::string_view bytes) {
                            return write_ahead(state, *session.store, name, bytes);
                          }};
  for (auto& change : to_write) {
    // The images go to the store before the line that names them is written.
    auto edit = with_blobs(change.edit, blobs);
    if (!edit) {
      state.failure = "storing an image failed: " + edit.error();
      break;
    }
    if (!put_line(state, *log, change.at.value_or(0), change.by, *edit, &chunks)) break;
    written.push_back(std::move(change));
  }
  // A Reset counts as one change, like any other.
  log->changes += written.size();
  // What was logged is due: the next write pass puts it in the store.
  if (!written.empty()) log->due = true;
  // The lineage and count kept here are what the next call compares to tell whether it is in step.
  conv.mark = identity;
  conv.changes = log->changes;
  return written;
}

// Reads complete lines only, so text after the last newline is ignored. The first line that cannot
// be read or applied fails the whole replay, while text without any line gives an empty result.
StoreResult<Replayed> replay_log(std::string_view log, std::string_view text,
                                 const ReplayOptions& options, const ReplayVisitor& visitor) {
  Replayed out;
  out.conversation.mark = all_ones;
  bool have_header = false;
  std::uint64_t number = 0;
  auto fail = [&](std::string reason) {
    return std::unexpected(StoreError::unreadable(std::string(log), number, std::move(reason)));
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;  // not a complete line
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    // Blank lines count too, so that an error names the line's real place in the text.
    ++number;
    if (line.empty() || line == "\r") continue;
    if (!have_header) {
      auto header = check_first_line(log, line);
      if (!header) return std::unexpected(header.error());
      out.meta.header = std::move(*header);
      have_header = true;
      continue;
    }
    auto read = read_log_record(line);
    if (!read) return fail(std::move(read.error()));
    if (auto* meta = std::get_if<ReadMeta>(&*read)) {
      // Tested here so the error carries the line number. It is also the one thing apply_meta
      // refuses, which is why its result can be dropped below.
      if (std::holds_alternative<Header>(meta->meta)) return fail("a second header");
      if (options.below_n && meta->n >= *options.below_n) break;
      (void)apply_meta(meta->meta, out.meta);
      continue;
    }
    auto& record = std::get<ReadRecord>(*read);
    if (options.below_n && record.n >= *options.below_n) break;
    if (options.blobs) {
      if (auto* entries = entries_of(record.change.edit)) {
        for (auto& entry : *entries) {
          if (!entry.message) continue;
          auto loaded = load_blob_images(*entry.message, options.blobs);
          // A lost image does not fail the replay: it is noted, and the message is used as
          // load_blob_images returned it.
          if (loaded.failure) out.lost_images.push_back(std::move(*loaded.failure));
          entry.message = std::make_shared<const gantry_core::completion::message::Message>(
              std::move(loaded.message));
        }
      }
    }
    // The visitor sees the conversation as it was before this change.
    if (visitor) visitor(record.change, out.conversation);
    if (auto refused = conversation::replay_edit(out.conversation, record.change.at.value_or(0),
                                                 record.change.edit))
      return fail(std::move(*refused));
  }
  return out;
}

}  // namespace gantry_memory

namespace gantry_memory {

// The returned function keeps both references, so `store` and `out` must outlive it. Each call
// replays one log's complete part, and a second call for the same name replaces the first result.
// Lost images are reported as repairs, not as errors.
ReplayLog session_replayer(LogStore& store, std::map<std::string, Replayed, std::less<>>& out) {
  return
      [&store, &out](const OpenedLog& log, std::vector<LogRepair>& repairs) -> StoreResult<void> {
        ReplayOptions options;
        options.blobs = store_blob_reader(store);
        auto replayed = replay_log(log.name, log.complete, options);
        if (!replayed) return std::unexpected(replayed.error());
        for (auto& lost : replayed->lost_images)
          repairs.push_back(LogRepair{LogRepair::ImageLost{log.name, lost}});
        out.insert_or_assign(log.name, std::move(*replayed));
        return {};
      };
}

}  // namespace gantry_memory
