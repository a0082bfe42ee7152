#include "gantry/memory/writer.h"

#include <malloc.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>

namespace gantry_memory {

namespace {

// SHA-256 (FIPS 180-4), computed here: the crypto library's digest would set that library up in
// every process that names a session's folders, a cost paid at each start before anything is
// hashed.
constexpr std::uint32_t sha256_rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotate_right(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void sha256_block(std::uint32_t (&state)[8], const unsigned char* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 =
        rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 =
        rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + sha256_rounds[i] + w[i];
    const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t whole = bytes.size() - bytes.size() % 64;
  for (std::size_t at = 0; at < whole; at += 64)
    sha256_block(state, data + at);
  // The rest, the bit 1, zeros and the length in bits: one block or two.
  unsigned char tail[128] = {};
  const std::size_t rest = bytes.size() - whole;
  std::copy_n(data + whole, rest, tail);
  tail[rest] = 0x80;
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) {
    tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  for (std::size_t at = 0; at < tail_size; at += 64)
    sha256_block(state, tail + at);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const std::uint32_t word : state) {
    for (int shift = 28; shift >= 0; shift -= 4)
      out += kHex[(word >> shift) & 15];
  }
  return out;
}

std::string LogRepair::text() const {
  if (const auto* cut = std::get_if<CutShort>(&what)) {
    std::string out =
        fmt::format("the log `{}` ended in a line cut short ({} bytes)", cut->log, cut->tail);
    if (cut->set_aside) out += fmt::format(", set aside in {}", *cut->set_aside);
    return out;
  }
  if (const auto* emptied = std::get_if<Emptied>(&what))
    return fmt::format("the log `{}` is empty: what it held is lost", emptied->log);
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
  return call_local_store(
      log, [](WriterState& state, LogStore& store) { return run_store_call(state, store); });
}

namespace {

// Appends `bytes` to the log at the length the writer knows, setting aside a cut-short tail
// found there first. A failure is recorded as the session's.
StoreResult<void> append_to_log(WriterState& state, LogStore& store, const std::string& name,
                                LogWriter& writer, std::string_view bytes) {
  auto fail = [&](StoreError error) -> StoreResult<void> {
    std::string text = fmt::format("writing the log {} failed: {}", name, error.text());
    state.failure = text;
    if (error.variant == StoreError::Variant::changed) return std::unexpected(std::move(error));
    return std::unexpected(StoreError::io(IoKind::other, std::move(text)));
  };
  if (auto tail = state.tails_to_set_aside.find(name); tail != state.tails_to_set_aside.end()) {
    // The part a failed append of this writer left: its bytes are still held in `bytes`, so it
    // is cut without a copy (a copy would need its room again on a disk that was full).
    const std::uint64_t length = tail->second;
    state.tails_to_set_aside.erase(tail);
    auto cut = store.truncate_log(name, writer.written + length, writer.written);
    if (!cut) return fail(finished_or_not(std::move(cut.error())));
    if (*cut) return fail(StoreError::changed(name));
  }
  // A log of the earlier format takes lines of this format only under this format's name.
  if (writer.earlier_format_at) {
    auto renamed =
        store.overwrite_log(name, writer.written, *writer.earlier_format_at, kSessionFormat);
    if (!renamed) return fail(finished_or_not(std::move(renamed.error())));
    if (*renamed) return fail(StoreError::changed(name));
    writer.earlier_format_at.reset();
    writer.meta.header.format = std::string(kSessionFormat);
  }
  auto appended = store.append_log(name, writer.written, bytes);
  if (!appended) return fail(finished_or_not(std::move(appended.error())));
  if (*appended) return fail(StoreError::changed(name));
  writer.written += bytes.size();
  state.written_something = true;
  return {};
}

// The pass writes deeper logs first: a fork's lines are on the store before its parent's.
bool written_before(const std::pair<const std::string*, LogWriter*>& a,
                    const std::pair<const std::string*, LogWriter*>& b) {
  if (a.second->depth != b.second->depth) return a.second->depth > b.second->depth;
  return *a.first > *b.first;
}

}  // namespace

bool write_ahead(WriterState& state, LogStore& store, std::string_view name,
                 std::string_view bytes) {
  if (state.failure) return false;
  auto log = state.logs.find(name);
  if (log == state.logs.end()) return false;
  const std::pair<const std::string*, LogWriter*> self{&log->first, &log->second};
  for (auto& [other, writer] : state.logs) {
    if (&writer == self.second || writer.pending.empty()) continue;
    if (!written_before({&other, &writer}, self)) continue;
    if (!append_to_log(state, store, other, writer, writer.pending)) return false;
    writer.pending.clear();
  }
  return append_to_log(state, store, log->first, log->second, bytes).has_value();
}

bool prepare_retry(WriterState& state, LogStore& store) {
  if (!state.failure) return true;
  for (auto& [name, writer] : state.logs) {
    auto bytes = store.read_log(name);
    // A log not on the store yet has nothing past its written length.
    if (!bytes && bytes.error().variant == StoreError::Variant::io &&
        bytes.error().kind == IoKind::not_found) {
      continue;
    }
    if (!bytes) return false;
    if (bytes->size() > writer.written)
      state.tails_to_set_aside[name] = bytes->size() - writer.written;
  }
  state.failure.reset();
  return true;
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
  std::sort(chosen.begin(), chosen.end(), written_before);

  bool released = false;
  for (auto& [name, writer] : chosen) {
    if (auto appended = append_to_log(state, store, *name, *writer, writer->pending); !appended)
      return appended;
    if (writer->pending.capacity() > kept_pending_capacity) {
      std::string().swap(writer->pending);
      released = true;
    } else {
      writer->pending.clear();
    }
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
  // Cut in place: writing the complete part anew would need room for the whole log again, which
  // a disk that was full has not.
  auto cut = store.truncate_log(log, bytes->size(), expected);
  if (!cut) return std::unexpected(cut.error());
  if (*cut) return std::unexpected(StoreError::changed(std::string(log)));
  return name;
}

namespace {

// Where the header (the first line that is not empty) names the earlier format: the offset of
// the name's first byte, inside the quotes of the header's "format" value.
std::optional<std::uint64_t> earlier_format_at(std::string_view complete) {
  std::size_t start = 0;
  while (start < complete.size()) {
    const std::size_t end = complete.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = complete.substr(start, end - start);
    if (line.empty() || line == "\r") {
      start = end + 1;
      continue;
    }
    auto header = read_header(line);
    if (!header || header->format != kEarlierSessionFormat) return std::nullopt;
    const std::string named = fmt::format("\"format\":\"{}\"", kEarlierSessionFormat);
    const std::size_t at = line.find(named);
    if (at == std::string_view::npos) return std::nullopt;
    return start + at + named.size() - kEarlierSessionFormat.size() - 1;
  }
  return std::nullopt;
}

}  // namespace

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
    const std::uint64_t length = bytes->size();
    if (length == 0) session.repairs.push_back(LogRepair{LogRepair::Emptied{name}});
    OpenedLog opened;
    opened.name = name;
    // The complete part is the bytes read, cut at its end: a copy would hold a long log twice.
    bytes->resize(static_cast<std::size_t>(index.complete));
    opened.complete = std::move(*bytes);
    opened.lines = static_cast<std::uint64_t>(
        std::upper_bound(index.line_ends.begin(), index.line_ends.end(), index.complete) -
        index.line_ends.begin());
    if (replay) {
      if (auto replayed = replay(opened, session.repairs); !replayed)
        return std::unexpected(replayed.error());
    }
    if (index.complete < length) {
      std::uint64_t tail = length - index.complete;
      tails.push_back({session.repairs.size(), name, index.complete, tail});
      session.repairs.push_back(LogRepair{LogRepair::CutShort{name, tail, std::nullopt}});
    }
    if (state) {
      LogWriter& writer = state->logs[name];
      writer.written = index.complete;
      writer.lines = opened.lines;
      writer.earlier_format_at = earlier_format_at(opened.complete);
    }
    session.logs.push_back(std::move(opened));
  }
  for (const auto& tail : tails) {
    auto saved = save_recovered_copy(store, tail.log, tail.complete, tail.length);
    if (saved) {
      std::get<LogRepair::CutShort>(session.repairs[tail.repair].what).set_aside =
          std::move(*saved);
      continue;
    }
    if (saved.error().variant != StoreError::Variant::io) {
      return std::unexpected(finished_or_not(std::move(saved.error())));
    }
    // No room for the copy (a disk that filled during the line): the part, never a whole
    // record, is cut without one, so that the load needs no room but what it writes.
    auto cut = store.truncate_log(tail.log, tail.complete + tail.length, tail.complete);
    if (!cut) return std::unexpected(finished_or_not(std::move(cut.error())));
    if (*cut) return std::unexpected(StoreError::changed(tail.log));
  }
  return session;
}

}  // namespace gantry_memory
