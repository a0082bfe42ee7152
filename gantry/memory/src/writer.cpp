#include "gantry/memory/writer.h"

#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fmt/format.h>

namespace gantry_memory {

std::string sha256_hex(std::string_view bytes) {
  // The crypto library is set up without its clean-up at exit, which would pull the per-thread
  // state from under threads still running then; whichever use comes first sets that up.
  static const bool crypto_ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)crypto_ready;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string LogRepair::text() const {
  if (const auto* cut = std::get_if<CutShort>(&what)) {
    std::string out = fmt::format("the log `{}` ended in a line cut short ({} bytes)", cut->log, cut->tail);
    if (cut->set_aside) out += fmt::format(", set aside in {}", *cut->set_aside);
    return out;
  }
  const auto& lost = std::get<ImageLost>(what);
  return fmt::format("an image of the log `{}` is lost: {}", lost.log, lost.error);
}

namespace {

StoreError finished_or_not(StoreError error) {
  if (error.variant == StoreError::Variant::io && error.kind == IoKind::not_finished)
    return StoreError::io(IoKind::other, std::string(kNotFinished));
  return error;
}

}  // namespace

StoreResult<void> call_local_store(
    SessionLog& log, const std::function<StoreResult<void>(WriterState&, LogStore&)>& operation) {
  std::lock_guard lock(log.mutex);
  if (!log.store) return {};
  auto done = operation(log.state, *log.store);
  if (!done) return std::unexpected(finished_or_not(std::move(done.error())));
  return {};
}

StoreResult<void> call_local_store(SessionLog& log) {
  return call_local_store(log, [](WriterState& state, LogStore& store) { return run_store_call(state, store); });
}

StoreResult<void> run_store_call(WriterState& state, LogStore& store) {
  if (state.failure) return std::unexpected(StoreError::io(IoKind::other, *state.failure));

  std::vector<std::pair<const std::string*, LogWriter*>> chosen;
  bool any_due = false;
  for (auto& [name, writer] : state.logs)
    if (writer.due && !writer.pending.empty()) any_due = true;
  for (auto& [name, writer] : state.logs) {
    if (writer.pending.empty()) continue;
    if (writer.due || (name == kSessionLogName && any_due)) chosen.emplace_back(&name, &writer);
  }
  std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
    if (a.second->depth != b.second->depth) return a.second->depth > b.second->depth;
    return *a.first > *b.first;
  });

  bool released = false;
  for (auto& [name, writer] : chosen) {
    auto fail = [&](StoreError error) -> StoreResult<void> {
      std::string text = fmt::format("writing the log {} failed: {}", *name, error.text());
      state.failure = text;
      if (error.variant == StoreError::Variant::changed) return std::unexpected(std::move(error));
      return std::unexpected(StoreError::io(IoKind::other, std::move(text)));
    };
    if (auto tail = state.tails_to_set_aside.find(*name); tail != state.tails_to_set_aside.end()) {
      std::uint64_t length = tail->second;
      state.tails_to_set_aside.erase(tail);
      auto saved = save_recovered_copy(store, *name, writer->written, length);
      if (!saved) return fail(finished_or_not(std::move(saved.error())));
    }
    auto appended = store.append_log(*name, writer->written, writer->pending);
    if (!appended) return fail(finished_or_not(std::move(appended.error())));
    if (*appended) return fail(StoreError::changed(*name));
    writer->written += writer->pending.size();
    if (writer->pending.capacity() > kept_pending_capacity) {
      std::string().swap(writer->pending);
      released = true;
    } else {
      writer->pending.clear();
    }
    state.written_something = true;
  }
  // A large line's buffer, and the copies of its text the turn made on the way, are free by now:
  // the allocator hands the pages back rather than keep them for a next turn of that size.
  if (released) ::malloc_trim(0);
  return {};
}

StoreResult<std::string> save_recovered_copy(LogStore& store, std::string_view log,
                                             std::uint64_t expected, std::uint64_t tail) {
  auto bytes = store.read_log(log);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < expected || bytes->size() - expected != tail)
    return std::unexpected(StoreError::changed(std::string(log)));
  std::string_view rest = std::string_view(*bytes).substr(expected);
  std::string name = fmt::format("recovered/{}-{}.part", log, sha256_hex(rest));
  // The copy is on the disk, folder entry included, before the log is cut.
  if (auto written = store.write_file(name, rest, Durability::flushed); !written)
    return std::unexpected(written.error());
  auto replaced = store.replace_log(log, bytes->size(), std::string_view(*bytes).substr(0, expected));
  if (!replaced) return std::unexpected(replaced.error());
  if (*replaced) return std::unexpected(StoreError::changed(std::string(log)));
  return name;
}

StoreResult<OpenedSession> open_session_logs(LogStore& store, const ReplayLog& replay,
                                             WriterState* state) {
  OpenedSession session;
  auto names = store.list_logs();
  if (!names) return std::unexpected(names.error());
  struct Tail {
    std::size_t repair;
    std::string log;
    std::uint64_t complete;
    std::uint64_t length;
  };
  std::vector<Tail> tails;
  for (const auto& name : *names) {
    auto bytes = store.read_log(name);
    // A log removed since the listing is no longer part of the session.
    if (!bytes && bytes.error().variant == StoreError::Variant::io &&
        bytes.error().kind == IoKind::not_found) {
      continue;
    }
    if (!bytes) return std::unexpected(bytes.error());
    LogIndex index = index_log_lines(*bytes);
    OpenedLog opened;
    opened.name = name;
    opened.complete = bytes->substr(0, index.complete);
    opened.lines = static_cast<std::uint64_t>(
        std::upper_bound(index.line_ends.begin(), index.line_ends.end(), index.complete) -
        index.line_ends.begin());
    if (replay) {
      if (auto replayed = replay(opened, session.repairs); !replayed) return std::unexpected(replayed.error());
    }
    if (index.complete < bytes->size()) {
      std::uint64_t tail = bytes->size() - index.complete;
      tails.push_back({session.repairs.size(), name, index.complete, tail});
      session.repairs.push_back(LogRepair{LogRepair::CutShort{name, tail, std::nullopt}});
    }
    if (state) {
      LogWriter& writer = state->logs[name];
      writer.written = index.complete;
      writer.lines = opened.lines;
    }
    session.logs.push_back(std::move(opened));
  }
  for (const auto& tail : tails) {
    auto saved = save_recovered_copy(store, tail.log, tail.complete, tail.length);
    if (!saved) return std::unexpected(finished_or_not(std::move(saved.error())));
    std::get<LogRepair::CutShort>(session.repairs[tail.repair].what).set_aside = std::move(*saved);
  }
  return session;
}

}  // namespace gantry_memory
