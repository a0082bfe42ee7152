#include "gantry/memory/migration.h"
#include "gantry/memory/writer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include "scratch_folder.h"

namespace fs = std::filesystem;
using namespace gantry_memory;

namespace {

fs::path fresh_writer_session(const std::string& name) {
  return test_support::scratch_folder("writer-" + name);
}

// Records every file operation of a LocalStore and can fail one of them.
class RecordingDisk : public Disk {
 public:
  std::vector<std::string> calls;
  std::string fail_on;  // a call text whose operation fails

  StoreResult<void> note(std::string call) {
    calls.push_back(call);
    if (!fail_on.empty() && call == fail_on)
      return std::unexpected(StoreError::io(IoKind::other, "injected"));
    return {};
  }
  std::string rel(const fs::path& p) const { return p.lexically_relative(root).generic_string(); }

  StoreResult<void> write_new(const fs::path& path, std::string_view bytes, bool flush) override {
    if (auto ok = note((flush ? "write+flush " : "write ") + rel(path)); !ok) return ok;
    return Disk::write_new(path, bytes, flush);
  }
  StoreResult<void> append(const fs::path& path, std::string_view bytes) override {
    if (auto ok = note("append " + rel(path)); !ok) return ok;
    return Disk::append(path, bytes);
  }
  StoreResult<void> truncate(const fs::path& path, std::uint64_t length) override {
    if (auto ok = note("truncate " + rel(path)); !ok) return ok;
    return Disk::truncate(path, length);
  }
  StoreResult<void> rename(const fs::path& from, const fs::path& to) override {
    if (auto ok = note("rename " + rel(from) + " -> " + rel(to)); !ok) return ok;
    return Disk::rename(from, to);
  }
  StoreResult<void> flush_folder(const fs::path& folder) override {
    if (auto ok = note("flush folder " + rel(folder)); !ok) return ok;
    return Disk::flush_folder(folder);
  }
  fs::path root;
};

// A disk with room for `room` more bytes: a write past it stores what fits and fails as a full
// disk does. Any one call can also be failed by its text.
class FullDisk : public RecordingDisk {
 public:
  std::size_t room = 0;

  StoreResult<void> write_new(const fs::path& path, std::string_view bytes, bool flush) override {
    if (auto ok = note((flush ? "write+flush " : "write ") + rel(path)); !ok) return ok;
    const std::size_t fits = std::min(room, bytes.size());
    room -= fits;
    if (auto ok = Disk::write_new(path, bytes.substr(0, fits), flush); !ok) return ok;
    if (fits < bytes.size())
      return std::unexpected(StoreError::io(IoKind::other, "No space left on device"));
    return {};
  }
  StoreResult<void> append(const fs::path& path, std::string_view bytes) override {
    if (auto ok = note("append " + rel(path)); !ok) return ok;
    const std::size_t fits = std::min(room, bytes.size());
    room -= fits;
    if (auto ok = Disk::append(path, bytes.substr(0, fits)); !ok) return ok;
    if (fits < bytes.size())
      return std::unexpected(StoreError::io(IoKind::other, "No space left on device"));
    return {};
  }
  // A cut gives its bytes back.
  StoreResult<void> truncate(const fs::path& path, std::uint64_t length) override {
    const std::uint64_t before = fs::file_size(path);
    if (auto ok = RecordingDisk::truncate(path, length); !ok) return ok;
    room += static_cast<std::size_t>(before - length);
    return {};
  }
};

// A full disk under `session` with room for `room` more bytes.
std::shared_ptr<FullDisk> full_disk(const fs::path& session, std::size_t room) {
  auto disk = std::make_shared<FullDisk>();
  disk->root = session;
  disk->room = room;
  return disk;
}

// A conversation's log of at least `bytes` bytes, in lines of about 1 KB.
std::string long_conversation(std::size_t bytes) {
  const std::string line = "{\"seq\":0,\"text\":\"" + std::string(1000, 'x') + "\"}\n";
  std::string conversation;
  while (conversation.size() < bytes)
    conversation += line;
  return conversation;
}

// Every file of the session folder whose name ends as a file being written does.
std::vector<std::string> temporaries(const fs::path& session) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(session)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(kPartSuffix))
      found.push_back(entry.path().lexically_relative(session).string());
  }
  return found;
}

}  // namespace

// The published test messages, and lengths about the block's edges (one or two padding blocks).
TEST(Sha256Hex, DigestsOfMessagesOfEveryPaddingShape) {
  const struct {
    std::string message;
    std::string_view digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {std::string(65, 'x'), "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
      {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(sha256_hex(message), digest) << message.size() << " bytes";
  }
}

TEST(PendingWrites, ChoosesDueLogsDeepestFirst) {
  InMemoryStore store;
  WriterState state;
  EXPECT_TRUE(run_store_call(state, store));  // nothing due twice: nothing written
  EXPECT_TRUE(run_store_call(state, store));
  EXPECT_FALSE(state.written_something);

  state.logs["session"].pending = "{\"s\":1}\n";
  ASSERT_TRUE(run_store_call(state, store));  // only "session" pending, nothing due
  EXPECT_TRUE(store.list_logs()->empty());

  state.logs["a"] = LogWriter{.pending = "{\"a\":1}\n", .due = true};
  state.logs["b"] = LogWriter{.pending = "{\"b\":1}\n", .due = true, .depth = 1};
  state.logs["c"] = LogWriter{.pending = "{\"c\":1}\n", .due = false};
  ASSERT_TRUE(run_store_call(state, store));
  EXPECT_EQ(*store.list_logs(), (std::vector<std::string>{"a", "b", "session"}));
  EXPECT_EQ(state.logs["session"].written, 8u);
  EXPECT_TRUE(state.logs["session"].pending.empty());
  EXPECT_EQ(state.logs["c"].pending, "{\"c\":1}\n");
  EXPECT_TRUE(state.written_something);
}

// A line of a large reply leaves the log's pending buffer as large as itself; once written the
// buffer is given back, while a small one is kept for the next lines.
TEST(PendingWrites, GivesBackTheBufferOfALargeLine) {
  InMemoryStore store;
  WriterState state;
  const std::string large = std::string(4 * kept_pending_capacity, 'x') + "\n";
  const std::string small = "{\"s\":1}\n";
  for (const std::string* line : {&large, &small, &large}) {
    state.logs["session"].pending = *line;
    state.logs["session"].due = true;
    ASSERT_TRUE(run_store_call(state, store));
    const std::string& pending = state.logs["session"].pending;
    EXPECT_TRUE(pending.empty());
    if (line == &large) {
      EXPECT_LE(pending.capacity(), kept_pending_capacity);
    } else {
      EXPECT_GE(pending.capacity(), small.size());
    }
  }
  EXPECT_EQ(store.read_log("session")->size(), 2 * large.size() + small.size());
}

TEST(PendingWrites, FailStopAfterALogChangedOutside) {
  InMemoryStore store;
  WriterState state;
  state.logs["agent"] = LogWriter{.pending = "{\"a\":1}\n", .due = true};
  state.logs["zeta"] = LogWriter{.pending = "{\"z\":1}\n", .due = true};
  ASSERT_TRUE(run_store_call(state, store));
  ASSERT_TRUE(store.append_log("agent", 8, "x"));  // one byte more than the writer expects

  state.logs["agent"].pending = "{\"a\":2}\n";
  state.logs["zeta"].pending = "{\"z\":2}\n";
  auto failed = run_store_call(state, store);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), StoreError::changed("agent"));
  const std::string text =
      "writing the log agent failed: the log `agent` changed since it was read";
  EXPECT_EQ(state.failure, text);
  EXPECT_EQ(*store.read_log("zeta"),
            "{\"z\":1}\n{\"z\":2}\n");  // written before it, descending names
  EXPECT_EQ(state.logs["agent"].pending, "{\"a\":2}\n");

  for (int pass = 0; pass < 2; ++pass) {
    state.logs["zeta"].pending = "{\"z\":3}\n";
    auto later = run_store_call(state, store);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), text);
  }
  EXPECT_EQ(*store.read_log("zeta"), "{\"z\":1}\n{\"z\":2}\n");

  SessionLog log;
  log.state = state;
  EXPECT_TRUE(call_local_store(log));  // no store: nothing done
}

TEST(PendingWrites, LocalStoreCallThatDoesNotFinish) {
  SessionLog log;
  log.store = std::make_shared<InMemoryStore>();
  auto result = call_local_store(log, [](WriterState&, LogStore&) -> StoreResult<void> {
    return std::unexpected(StoreError::io(IoKind::not_finished, "pending"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "a local store's call did not finish");
  EXPECT_EQ(result.error().kind, IoKind::other);
}

TEST(SetAside, CutShortTailGoesUnderRecovered) {
  fs::path session = fresh_writer_session("tail");
  auto store = std::make_shared<LocalStore>(session);
  const std::string complete = "{\"seq\":0}\n{\"seq\":1}\n";
  const std::string tail = "{\"seq\":";  // 7 bytes
  ASSERT_TRUE(store->append_log("agent", 0, complete + tail));

  WriterState state;
  auto opened = open_session_logs(*store, {}, &state);
  ASSERT_TRUE(opened) << opened.error().text();
  const std::string name = "recovered/agent-" + sha256_hex(tail) + ".part";
  ASSERT_EQ(opened->repairs.size(), 1u);
  EXPECT_EQ(opened->repairs[0].text(),
            "the log `agent` ended in a line cut short (7 bytes), set aside in " + name);
  EXPECT_EQ(sha256_hex(tail).size(), 64u);
  EXPECT_EQ(*store->read_file(name), tail);
  EXPECT_EQ(*store->read_log("agent"), complete);
  EXPECT_EQ(opened->logs[0].complete, complete);
  EXPECT_EQ(opened->logs[0].lines, 2u);
  EXPECT_EQ(state.logs["agent"].written, complete.size());

  // The same tail twice gets the same name and bytes; writing goes on after it.
  ASSERT_TRUE(store->append_log("agent", complete.size(), tail));
  EXPECT_EQ(*save_recovered_copy(*store, "agent", complete.size(), tail.size()), name);
  EXPECT_EQ(*store->read_file(name), tail);
  state.logs["agent"].pending = "{\"seq\":2}\n";
  state.logs["agent"].due = true;
  ASSERT_TRUE(run_store_call(state, *store));
  EXPECT_EQ(*store->read_log("agent"), complete + "{\"seq\":2}\n");

  // A log of unexpected length is not touched.
  EXPECT_EQ(save_recovered_copy(*store, "agent", 5, 3).error(), StoreError::changed("agent"));
  EXPECT_EQ(store->list_files()->size(), 1u);

  // A log of no bytes lost all it held, header included.
  ASSERT_TRUE(store->append_log("other", 0, ""));
  auto emptied = open_session_logs(*store);
  ASSERT_TRUE(emptied) << emptied.error().text();
  ASSERT_EQ(emptied->repairs.size(), 1u);
  EXPECT_EQ(emptied->repairs[0].text(), "the log `other` is empty: what it held is lost");

  LogRepair lost{LogRepair::ImageLost{"agent", "gone"}};
  EXPECT_EQ(lost.text(), "an image of the log `agent` is lost: gone");
}

// The recovered copy is flushed, renamed and its folder flushed before the log is cut; a failure
// between the two leaves the log uncut and the copy whole.
TEST(SetAside, GuardCopyReachesTheDiskBeforeTheCut) {
  fs::path session = fresh_writer_session("order");
  auto disk = std::make_shared<RecordingDisk>();
  disk->root = session;
  LocalStore store(session, disk);
  const std::string log = "{\"seq\":0}\n{\"se";
  ASSERT_TRUE(store.append_log("agent", 0, log));
  disk->calls.clear();

  const std::string part = "files/recovered/agent-" + sha256_hex("{\"se") + ".part";
  ASSERT_TRUE(save_recovered_copy(store, "agent", 10, 4));
  const std::vector<std::string> expected = {
      "write+flush " + part + ".gantry-part",
      "rename " + part + ".gantry-part -> " + part,
      "flush folder files/recovered",
      "truncate logs/agent.jsonl",
  };
  EXPECT_EQ(disk->calls, expected);
  EXPECT_EQ(*store.read_log("agent"), "{\"seq\":0}\n");

  ASSERT_TRUE(store.append_log("agent", 10, "{\"se"));
  disk->fail_on = "flush folder files/recovered";
  auto failed = save_recovered_copy(store, "agent", 10, 4);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "injected");
  EXPECT_EQ(*store.read_log("agent"), log);
  EXPECT_EQ(*store.read_file(part.substr(6)), "{\"se");

  // Plain files stay unflushed.
  disk->calls.clear();
  disk->fail_on.clear();
  ASSERT_TRUE(store.write_file("blobs/a.png", "p"));
  EXPECT_EQ(disk->calls.front(), "write files/blobs/a.png.gantry-part");
  EXPECT_EQ(disk->calls.size(), 2u);
}

// A migration's kept copy is on the disk, folders flushed, before the migrated logs replace the
// old ones.
TEST(SetAside, KeptCopyOfAMigrationIsFlushedFirst) {
  fs::path session = fresh_writer_session("kept");
  auto disk = std::make_shared<RecordingDisk>();
  disk->root = session;
  LocalStore store(session, disk);
  const std::string old_log =
      R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/3","log":"a","lineage":7})"
      "\n";
  const std::string new_log =
      R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","log":"a","lineage":7})"
      "\n";
  ASSERT_TRUE(store.append_log("a", 0, old_log));
  disk->calls.clear();
  MigrationSteps steps{{"gantry-session/3", [&](SessionData s) -> StoreResult<SessionData> {
                          s.logs["a"] = new_log;
                          return s;
                        }}};
  ASSERT_TRUE(migrate_if_needed(store, steps, {}));
  const std::string kept = "files/gantry/kept/gantry-session/3/logs/a.jsonl";
  const std::vector<std::string> expected = {
      "write+flush " + kept + ".gantry-part",
      "rename " + kept + ".gantry-part -> " + kept,
      "flush folder files/gantry/kept/gantry-session/3/logs",
      "write+flush logs/a.jsonl.gantry-part",
      "rename logs/a.jsonl.gantry-part -> logs/a.jsonl",
      "flush folder logs",
  };
  EXPECT_EQ(disk->calls, expected);
  fs::remove_all(session);
}

// A retry that finds the part its own failed append left cuts it in place, with no copy: a cut
// refused leaves the log whole; a disk still full fails the append after the cut, leaving only a
// part of its own again. Neither leaves a temporary file or a recovered copy. At an opening, where
// the part is set aside when its copy fits, a copy that does not fit or is not renamed leaves the
// part cut without one (told), and a cut refused leaves the log whole.
TEST(SetAside, FailedGuardedWriteLeavesNoTemporary) {
  const std::string complete = "{\"seq\":0}\n{\"seq\":1}\n";
  const std::string tail = "{\"seq\":";
  const std::string pending = "{\"seq\":2}\n";
  const std::string part = "files/recovered/agent-" + sha256_hex(tail) + ".part";
  struct Case {
    const char* name;
    bool opening;         // else the retry
    std::size_t room;     // bytes the disk still takes
    std::string fail_on;  // a call refused outright
    bool done;
    std::string log;  // the log after it
    bool told_copy;   // an opening: the part set aside in a copy
  } cases[] = {
      {"a retry on a disk still full", false, 0, "", false, complete + pending.substr(0, 7)},
      {"a retry whose cut is refused", false, 1 << 20, "truncate logs/agent.jsonl", false,
       complete + tail},
      {"an opening whose copy does not fit", true, 3, "", true, complete},
      {"an opening whose copy is not renamed", true, 1 << 20,
       "rename " + part + ".gantry-part -> " + part, true, complete},
      {"an opening whose cut is refused", true, 1 << 20, "truncate logs/agent.jsonl", false,
       complete + tail, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path session = fresh_writer_session("full");
    auto disk = full_disk(session, 1 << 20);
    LocalStore store(session, disk);
    ASSERT_TRUE(store.append_log("agent", 0, complete + tail));
    disk->room = c.room;
    disk->fail_on = c.fail_on;

    if (c.opening) {
      auto opened = open_session_logs(store);
      ASSERT_EQ(opened.has_value(), c.done);
      if (opened) {
        ASSERT_EQ(opened->repairs.size(), 1u);
        EXPECT_EQ(opened->repairs[0].text(), "the log `agent` ended in a line cut short (7 bytes)");
      }
    } else {
      WriterState state;
      state.logs["agent"] = LogWriter{.pending = pending, .written = complete.size(), .due = true};
      state.tails_to_set_aside["agent"] = tail.size();
      ASSERT_EQ(run_store_call(state, store).has_value(), c.done);
    }
    EXPECT_EQ(temporaries(session), std::vector<std::string>{});
    std::error_code ignored;
    EXPECT_EQ(fs::exists(session / part, ignored), c.opening && c.told_copy);
    EXPECT_EQ(*store.read_log("agent"), c.log);
    fs::remove_all(session);
  }
}

// A disk that filled during an append of a turn, then has 2 MiB free again, under a conversation
// of 10 MB: the catch-up cuts the part of the line its failed append left (no copy of it: the
// line is still held) and appends only what was dropped (the complete part is never written
// anew), and the next opening of the logs finds them whole.
TEST(SetAside, ACatchUpAfterAFullDiskNeedsRoomOnlyForWhatWasDropped) {
  fs::path session = fresh_writer_session("catch-up");
  auto disk = full_disk(session, std::size_t{64} << 20);
  LocalStore store(session, disk);
  const std::string conversation = long_conversation(10'000'000);
  ASSERT_TRUE(store.append_log("session", 0, conversation));

  WriterState state;
  ASSERT_TRUE(open_session_logs(store, {}, &state));
  const std::string turn = "{\"seq\":1,\"text\":\"" + std::string(1'000'000, 'y') + "\"}\n";
  state.logs["session"].pending = turn;
  state.logs["session"].due = true;
  disk->room = 300'000;  // the disk fills a third of the way into the turn's line
  ASSERT_FALSE(run_store_call(state, store));
  ASSERT_TRUE(state.failure);
  EXPECT_EQ(fs::file_size(session / "logs/session.jsonl"), conversation.size() + 300'000);

  disk->room = std::size_t{2} << 20;
  ASSERT_TRUE(prepare_retry(state, store));
  auto caught_up = run_store_call(state, store);
  ASSERT_TRUE(caught_up) << caught_up.error().text();
  EXPECT_EQ(*store.read_log("session"), conversation + turn);
  const std::string part = "recovered/session-" + sha256_hex(turn.substr(0, 300'000)) + ".part";
  EXPECT_FALSE(store.read_file(part).has_value());

  WriterState next;
  auto opened = open_session_logs(store, {}, &next);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(opened->repairs.empty());
  EXPECT_EQ(opened->logs[0].complete, conversation + turn);
  fs::remove_all(session);
}

// A log cut short by a crash while the disk is full opens with only the room its copy takes.
TEST(SetAside, OpeningALogCutShortOnAFullDiskNeedsRoomOnlyForTheCopy) {
  fs::path session = fresh_writer_session("open-full");
  auto disk = full_disk(session, std::size_t{64} << 20);
  LocalStore store(session, disk);
  const std::string complete = long_conversation(10'000'000);
  const std::string tail = "{\"seq\":";
  ASSERT_TRUE(store.append_log("session", 0, complete + tail));
  disk->room = tail.size();
  disk->calls.clear();
  auto opened = open_session_logs(store);
  ASSERT_TRUE(opened) << opened.error().text() << ::testing::PrintToString(disk->calls);
  ASSERT_EQ(opened->repairs.size(), 1u);
  EXPECT_EQ(*store.read_log("session"), complete);
  fs::remove_all(session);
}
