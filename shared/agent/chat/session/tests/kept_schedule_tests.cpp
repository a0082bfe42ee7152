// A seeded fault schedule over the chat store: one to three copies of the program on one profile
// (each a process of its own: this test program started again as it), told to send, stop, start a
// new chat, open, delete and rename chats from the drawer, connect again, close, or be killed
// (SIGKILL), and started again, against another program's lock on chats.db, a full disk freed
// later, a chats folder that can't be written for a while, a kept file damaged or one that can't
// be opened (a folder, or another user's 0600 file: the copies run in a user namespace of their
// own, where root can't open it), and locks held in real time past the keep's wait. After each sequence the faults
// go, a last start moves in what was kept, and chats.db, read with the sqlite3 program, must
// hold every turn the panes showed once, in its chat and in its order (but those of a kept file
// damaged on purpose), no deleted chat, each chat under the title the panes gave it (its first
// message, or a rename from the drawer answered as done) and started when its first message was
// sent, and for each chat the agent's session of its last turn, which its model's next request
// goes on from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/chat/chat_list.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "agent/harness/loop.h"
#include "chats_db_faults.h"
#include "missing_peer.h"
#include "seeded_runs.h"
#include "session_fixture.h"

namespace corvella::agent::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view schedule_harness = "corvella.gantry-agent";
// Set in a copy of the program's environment: it runs as a copy of the program, reading its
// commands from standard input and answering each on descriptor 3.
constexpr const char* program_variable = "CORVELLA_TEST_CHAT_PROGRAM";
// The store's waits in the copies, short: another program's lock is held for some steps of a
// sequence, not for seconds.
const ChatStoreWaits program_waits{1500ms, 3000ms, 500ms, 1500ms};

// ---- a copy of the program ----

// The session and the harness loops, as the add-in's pane drives them: a message's turn is shown
// when it is said, and stored by its loop's thread, which may wait for another program's lock.
class ProgramCopy {
 public:
  void run() {
    set_chat_store_waits(program_waits);
    open_chat_store(session_, product_folders());
    answer("chat " + session_.chat_id);
    for (std::string line; std::getline(std::cin, line);)
      handle(line);
    close();
  }

 private:
  void answer(const std::string& text) {
    const std::string line = text + "\n";
    (void)!::write(3, line.data(), line.size());
  }

  ChatStore* store() { return chat_store_for_writes(session_); }

  void say(const std::string& message, bool stopped) {
    harness::SessionChannels channels = harness::open_session_channels(
        harness::AgentChoice{}, 0, harness::ChatContext{}, std::string(schedule_harness));
    session_.harness = std::move(channels.session);
    loops_.push_back(std::move(channels.loop));
    if (auto sent = start_chat_turn(session_, message, {}, {}, deck_); !sent) {
      answer("error " + sent.error().text);
      return;
    }
    SharedChatStore shared = session_.store ? session_.store : session_.held_store;
    session_.running_turns = 0;
    if (!shared) {
      answer("error no store");
      return;
    }
    ShownTurn turn;
    turn.message = message;
    turn.answer.push_back(Shown{Shown::Words{"answer to " + message}});
    if (stopped) turn.answer.push_back(Shown{Shown::Stopped{}});
    (void)index_turn_text(*shared, session_.chat_id, turn);
    shared->expect_turn(session_.chat_id);
    {
      const std::lock_guard guard(queue_mutex_);
      queue_.push_back(Stored{shared, session_.chat_id, std::move(turn), message});
    }
    queue_changed_.notify_all();
    if (!loop_.joinable()) loop_ = std::thread([this] { store_turns(); });
    answer("shown " + session_.chat_id);
  }

  // The harness loop's side: each turn's session saved and the turn stored, in the order said.
  struct Stored {
    SharedChatStore store;
    std::string chat;
    ShownTurn turn;
    std::string message;
  };
  void store_turns() {
    for (;;) {
      std::unique_lock waiting(queue_mutex_);
      queue_changed_.wait(waiting, [this] { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Stored next = std::move(queue_.front());
      queue_.pop_front();
      ++storing_;
      waiting.unlock();
      (void)save_harness_session(*next.store, next.chat, schedule_harness,
                                 "agent-" + next.chat + "-" + next.message, {});
      (void)append_turn(*next.store, next.chat, next.turn);
      waiting.lock();
      --storing_;
      queue_changed_.notify_all();
    }
  }
  // Whether every turn said has been handed to its store.
  bool turns_handed() {
    const std::lock_guard guard(queue_mutex_);
    return queue_.empty() && storing_ == 0;
  }

  void handle(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string argument;
    std::getline(words >> std::ws, argument);
    (void)pump_chat_session(session_, PumpContext{&deck_, {}, std::chrono::steady_clock::now()});
    if (command == "send" || command == "stop") {
      say(argument, command == "stop");
    } else if (command == "ask") {
      // A message whose answer is still coming: sent, its chat's row written, nothing more.
      harness::SessionChannels channels = harness::open_session_channels(
          harness::AgentChoice{}, 0, harness::ChatContext{}, std::string(schedule_harness));
      session_.harness = std::move(channels.session);
      loops_.push_back(std::move(channels.loop));
      if (auto sent = start_chat_turn(session_, argument, {}, {}, deck_); !sent)
        return answer("error " + sent.error().text);
      answer(store() && store()->settle(10s) ? "asked" : "unsettled");
    } else if (command == "new") {
      reset_chat_session(session_);
      answer("chat " + session_.chat_id);
    } else if (command == "open") {
      auto opened = open_chat_in(session_, argument);
      if (opened) {
        std::string messages;
        for (const ShownTurn& turn : opened->turns)
          messages += " " + turn.message.value_or("-");
        answer("opened" + messages);
      } else {
        answer("error " + opened.error());
      }
    } else if (command == "delete") {
      // As the drawer deletes: the chat shown first makes way for a new one.
      if (!session_.store) return answer("error chats.db isn't open");
      if (session_.chat_id == argument) reset_chat_session(session_);
      auto deleted = delete_chat(*session_.store, argument);
      answer(deleted ? std::string("deleted") : "error " + deleted.error());
    } else if (command == "rename") {
      if (!session_.store) return answer("error chats.db isn't open");
      // As the drawer renames: from its list.
      (void)list_chats(*session_.store, "");
      const std::size_t space = argument.find(' ');
      auto renamed =
          rename_chat(*session_.store, argument.substr(0, space), argument.substr(space + 1));
      answer(renamed ? std::string("renamed") : "error " + renamed.error());
    } else if (command == "reconnect") {
      end_chat_session(session_);
      session_.harness.reset();
      if (!session_.opened) open_chat_store(session_, product_folders());
      answer("chat " + session_.chat_id);
    } else if (command == "safe") {
      // Whether every turn shown is in chats.db or kept beside it, so that a kill loses none.
      const auto until = std::chrono::steady_clock::now() + 4s;
      bool safe = false;
      while (
          !(safe = turns_handed() && store() && store()->settle(0ms) && !store()->has_unsaved()) &&
          std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
      answer(safe ? "safe" : "unsafe");
    } else if (command == "close") {
      close();
      answer("closed");
      ::_exit(0);
    } else {
      answer("error unknown command " + command);
    }
  }

  void close() {
    end_chat_session(session_);
    {
      const std::lock_guard guard(queue_mutex_);
      ending_ = true;
    }
    queue_changed_.notify_all();
    if (loop_.joinable()) loop_.join();
    session_ = ChatSession{};
  }

  ChatDeck deck_;
  ChatSession session_;
  std::vector<harness::LoopChannels> loops_;
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Stored> queue_;
  int storing_ = 0;
  bool ending_ = false;
  std::thread loop_;
};

// Runs as the copy of the program when started as one, before any test, and ends the process.
class ProgramCopyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(program_variable) == nullptr) return;
    {
      ProgramCopy copy;
      copy.run();
    }
    ::_exit(0);
  }
};
[[maybe_unused]] ::testing::Environment* const program_copy_environment =
    ::testing::AddGlobalTestEnvironment(new ProgramCopyEnvironment);

// ---- the driver's side ----

// The maps that put a copy just forked (one thread) into a user namespace of its own in which it
// is the user it was, as root inside: it may open what it could before, except a file of a user
// the namespace doesn't map, which even root inside can't open (its capabilities reach no such
// file). The tests run as root, who opens any file; so another user's 0600 file beside the chats
// folder is one the copies can't open, as the program can't where it runs as a user.
struct OwnUserNamespace {
  std::array<char, 48> uid_map{};
  std::array<char, 48> gid_map{};

  OwnUserNamespace() {
    std::snprintf(uid_map.data(), uid_map.size(), "0 %u 1", static_cast<unsigned>(::geteuid()));
    std::snprintf(gid_map.data(), gid_map.size(), "0 %u 1", static_cast<unsigned>(::getegid()));
  }
  // In the forked child: only calls that are safe there.
  bool enter() const {
    if (::unshare(CLONE_NEWUSER) != 0) return false;
    return write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/uid_map", uid_map.data()) &&
           write_file("/proc/self/gid_map", gid_map.data());
  }
  static bool write_file(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(size)) == size;
    ::close(fd);
    return written;
  }
};

// Whether copies of the program run in a user namespace of their own here (the kernel allows it).
bool copies_have_own_namespace() {
  static const bool possible = [] {
    const OwnUserNamespace space;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(space.enter() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }();
  return possible;
}

// A running copy of the program: its commands on its standard input, its answers read from a pipe.
class RunningCopy {
 public:
  RunningCopy(const fs::path& local, const fs::path& roaming) {
    int commands[2];
    int answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0) return;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
      ::close(commands[0]);
      ::close(commands[1]);
      return;
    }
    std::vector<std::string> variables;
    for (char** at = environ; *at != nullptr; ++at) {
      const std::string_view variable(*at);
      if (!variable.starts_with("LOCALAPPDATA=") && !variable.starts_with("APPDATA="))
        variables.emplace_back(variable);
    }
    variables.push_back("LOCALAPPDATA=" + local.string());
    variables.push_back("APPDATA=" + roaming.string());
    variables.push_back(std::string(program_variable) + "=1");
    std::vector<char*> envp;
    for (std::string& variable : variables)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    char name[] = "chat-program";
    char filter[] = "--gtest_filter=KeptSchedule.*";
    char* argv[] = {name, filter, nullptr};
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const OwnUserNamespace space;
    const bool own_space = copies_have_own_namespace();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (own_space && !space.enter()) ::_exit(126);
      // In this order: no descriptor is taken over before it is given its place (the pipes and
      // /dev/null are above 2, any may be 3), and 3 is left open across the start.
      if (quiet < 0 || ::dup2(quiet, 1) < 0 || ::dup2(commands[0], 0) < 0) ::_exit(127);
      if (answers[1] == 3 ? ::fcntl(3, F_SETFD, 0) < 0 : ::dup2(answers[1], 3) < 0) ::_exit(127);
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    if (quiet >= 0) ::close(quiet);
    ::close(commands[0]);
    ::close(answers[1]);
    commands_ = commands[1];
    answers_ = answers[0];
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  ~RunningCopy() { kill(); }

  // The copy's answer to one command (or to none: its first line); empty when it gave none.
  std::string ask(const std::string& command) {
    if (commands_ < 0) return {};
    if (!command.empty()) {
      const std::string line = command + "\n";
      if (::write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return {};
    }
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string answer = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return answer;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return {};
      pollfd ready{answers_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(answers_, buffer, sizeof buffer);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Waits for the copy's end after its close.
  void wait() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    release();
  }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    release();
  }

 private:
  void release() {
    for (int* fd : {&commands_, &answers_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
  std::string pending_;
};

// A small file system of its own for a worker's profiles, that can be filled and freed.
class WorkerDisk {
 public:
  explicit WorkerDisk(fs::path at) : at_(std::move(at)) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=24m,mode=0700") == 0;
  }
  WorkerDisk(const WorkerDisk&) = delete;
  WorkerDisk& operator=(const WorkerDisk&) = delete;
  ~WorkerDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return at_; }
  std::uint64_t room() const {
    struct statvfs status {};
    if (::statvfs(at_.c_str(), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
  }
  void fill_leaving(std::uint64_t left) {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(1 << 16, 'x');
    for (std::size_t size = block.size(); size >= 4096; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    struct stat status {};
    const std::uint64_t still = room();
    if (::fstat(fd, &status) == 0 && left > still &&
        static_cast<std::uint64_t>(status.st_size) > left - still)
      (void)!::ftruncate(fd, status.st_size - static_cast<off_t>(left - still));
    if (::fstat(fd, &status) == 0) filled_ = static_cast<std::uint64_t>(status.st_size);
    ::close(fd);
  }
  // The filler removed, once its room is back: the system may give a removed file's blocks back
  // a moment after the removal (18 ms under load were seen), and a copy that ended meanwhile met
  // a disk still full. Whether the room came back.
  bool free() {
    std::error_code ignored;
    fs::remove(at_ / "filler", ignored);
    const std::uint64_t back = std::exchange(filled_, 0) / 2;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (room() < back) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::uint64_t filled_ = 0;  // the filler's size
};

// Marks a folder (not what is in it) unwritable for everyone, root too, or writable again.
bool set_folder_immutable(const fs::path& folder, bool immutable) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// One sequence: its steps drawn from `random`, run on the profile under `local`; what went wrong,
// with the steps that led there (empty when all holds).
struct Sequence {
  std::mt19937_64 random;
  fs::path profile;
  WorkerDisk& disk;
  std::vector<std::string> steps;
  std::vector<std::string> faults;

  // What the panes showed of each chat, in order, and which chats were deleted.
  std::map<std::string, std::vector<std::string>> shown;
  // The copy that last said a message in each chat: another copy opens or deletes the chat only
  // once that copy's turns are stored (two copies writing one chat at once have no order).
  std::map<std::string, std::size_t> said_by;
  std::set<std::string> deleted;
  // Turns a kept file held when it was damaged on purpose: they may be missing.
  std::set<std::string> may_be_lost;
  int messages = 0;
  // Each chat's title as the panes gave it (its first message, or the name a rename answered as
  // done), and the times its first message was sent between (ms since 1970).
  std::map<std::string, std::string> titles;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> started;
  // The faults added since the fixed rows below were met: locks held past the keep's wait in real
  // time, and a kept file that can't be opened (off for those rows, whose draws they'd change).
  bool later_faults = true;
  int lock_hold_ms = 0;  // the real time the next step waits while the lock is held
  bool unreadable_made = false;

  struct Slot {
    std::optional<RunningCopy> copy;
    std::string chat;
  };
  std::array<Slot, 3> slot_store;
  std::span<Slot> slots;
  std::optional<OtherProgram> lock;
  int lock_steps = 0;
  int full_steps = 0;
  int unwritable_steps = 0;

  fs::path local() const { return profile / "local"; }
  fs::path chats() const { return local() / "Corvella" / "chats"; }
  fs::path file() const { return chats() / "chats.db"; }
  // What the copies wrote to the add-in's log about the chats, for a failure's report.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(local() / "Corvella" / "addin.log");
    for (std::string line; std::getline(in, line);)
      if (line.find("] chat: ") != std::string::npos || line.find("] chats: ") != std::string::npos)
        if (line.find(" has the id ") == std::string::npos &&
            line.find("read the template") == std::string::npos)
          lines.push_back(line);
    return lines;
  }

  int draw(int below) { return static_cast<int>(random() % static_cast<std::uint64_t>(below)); }
  void fail(const std::string& what) { faults.push_back(what); }

  void start(Slot& slot) {
    slot.copy.emplace(local(), profile / "roaming");
    const std::string first = slot.copy->ask("");
    if (!first.starts_with("chat ")) return fail("a copy didn't start: " + first);
    slot.chat = first.substr(5);
  }
  void free_disk() {
    steps.push_back("the disk has room again");
    if (!disk.free()) fail("the disk's room didn't come back within 10 s of the filler's removal");
  }
  // A fault that must be gone before a copy ends: the end keeps what chats.db didn't take beside
  // it, which a full disk or an unwritable folder would lose (the pane says so then).
  bool ending_faults() const { return full_steps > 0 || unwritable_steps > 0; }
  void end_faults() {
    if (full_steps > 0) {
      free_disk();
      full_steps = 0;
    }
    if (unwritable_steps > 0) {
      (void)set_folder_immutable(chats(), false);
      unwritable_steps = 0;
      steps.push_back("the chats folder can be written again");
    }
  }
  void close(Slot& slot, bool kill) {
    if (kill && !ending_faults()) {
      // Killed once every turn shown is in chats.db or kept beside it (`keep_after`).
      if (slot.copy->ask("safe") == "safe") {
        slot.copy->kill();
        slot.copy.reset();
        steps.push_back("kill -9");
        return;
      }
    }
    end_faults();
    const std::string said = slot.copy->ask("close");
    if (said != "closed") fail("a close answered: " + said);
    slot.copy->wait();
    slot.copy.reset();
  }
  bool current_elsewhere(Slot& here, const std::string& chat) {
    if (std::ranges::any_of(slots, [&](const Slot& slot) {
          return &slot != &here && slot.copy && slot.chat == chat;
        }))
      return true;
    if (auto by = said_by.find(chat); by != said_by.end() && by->second < slots.size()) {
      Slot& sayer = slots[by->second];
      // Its turns not yet in chats.db nor beside it (a full disk): the chat isn't opened here,
      // as two copies writing one chat at once have no order.
      if (&sayer != &here && sayer.copy && sayer.copy->ask("safe") != "safe") return true;
    }
    return false;
  }
  std::vector<std::string> known_chats() const {
    std::vector<std::string> chats;
    for (const auto& [id, turns] : shown)
      if (!deleted.contains(id)) chats.push_back(id);
    return chats;
  }

  // The chat opened from the drawer in the slot's copy: what it shows is what the panes showed.
  void open(Slot& slot, const std::string& chat, const std::string& who) {
    steps.push_back(who + "open " + chat);
    const std::string said = slot.copy->ask("open " + chat);
    if (said.starts_with("opened")) {
      slot.chat = chat;
      // What the open shows is what the panes showed of it (but what a damaged file lost).
      std::vector<std::string> opened;
      std::istringstream words(said.substr(6));
      for (std::string word; words >> word;)
        opened.push_back(word);
      std::vector<std::string> expected;
      for (const std::string& message : shown[chat])
        if (!may_be_lost.contains(message)) expected.push_back(message);
      std::vector<std::string> kept_of_lost;
      std::ranges::copy_if(opened, std::back_inserter(kept_of_lost),
                           [&](const std::string& m) { return !may_be_lost.contains(m); });
      // The turn said last may still be on its way to chats.db.
      if (kept_of_lost.size() > expected.size() ||
          !std::equal(kept_of_lost.begin(), kept_of_lost.end(), expected.begin()))
        fail(fmt::format("{}opened {} showing {}, not {}", who, chat, said,
                         fmt::join(expected, " ")));
    }
  }

  // A message said in the slot's copy (`stop`: stopped), as the panes show it.
  void say(Slot& slot, const std::string& who, bool stop) {
    const std::string message = fmt::format("m{}", ++messages);
    steps.push_back(who + (stop ? "stop " : "send ") + message);
    const std::int64_t before = now_ms();
    const std::string said = slot.copy->ask((stop ? "stop " : "send ") + message);
    // A message the pane refuses (its chat's folder can't be made) is shown nowhere.
    if (said.starts_with("error ")) return steps.push_back(who + said);
    if (!said.starts_with("shown ")) return fail(who + "a message wasn't shown: " + said);
    slot.chat = said.substr(6);
    if (shown[slot.chat].empty()) {
      titles[slot.chat] = message;
      started[slot.chat] = {before, now_ms()};
    }
    shown[slot.chat].push_back(message);
    said_by[slot.chat] = static_cast<std::size_t>(&slot - slots.data());
  }

  // The road of a chat kept whole beside chats.db and continued without being read again: a new
  // chat's first message under another program's lock, the add-in connected again inside it (its
  // end keeps the chat whole), a message more, and the lock ending just after it, between that
  // message's row and the kept file's move-in. Its row must keep the first message's title.
  void kept_whole_and_continued(Slot& slot, const std::string& who) {
    if (ending_faults()) return;
    steps.push_back(who + "New chat");
    if (const std::string said = slot.copy->ask("new"); said.starts_with("chat "))
      slot.chat = said.substr(5);
    lock.emplace(file(), false);
    lock_steps = 1;
    steps.push_back("another program locks chats.db");
    say(slot, who, false);
    steps.push_back(who + "connects again");
    const std::string said = slot.copy->ask("reconnect");
    if (!said.starts_with("chat ")) return fail(who + "a reconnect answered: " + said);
    slot.chat = said.substr(5);
    say(slot, who, false);
    lock.reset();
    steps.push_back("the lock goes");
  }

  void step() {
    if (lock && lock_hold_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(lock_hold_ms, 0)));
    // The faults' time passes.
    if (lock && --lock_steps <= 0) {
      lock.reset();
      steps.push_back("the lock goes");
    }
    if (full_steps > 0 && --full_steps == 0) free_disk();
    if (unwritable_steps > 0 && --unwritable_steps == 0) {
      (void)set_folder_immutable(chats(), false);
      steps.push_back("the chats folder can be written again");
    }
    std::vector<Slot*> running;
    std::vector<Slot*> idle;
    for (Slot& slot : slots)
      (slot.copy ? running : idle).push_back(&slot);
    const int choice = draw(100);
    if (running.empty() || (choice < 8 && !idle.empty())) {
      Slot& slot = *idle[static_cast<std::size_t>(draw(static_cast<int>(idle.size())))];
      // A start with no copy running may find a kept file that can't be opened.
      if (later_faults && running.empty() && draw(6) == 0) make_unreadable_kept_file();
      steps.push_back(fmt::format("copy {} starts", &slot - slots.data()));
      start(slot);
      // Half the starts go on in a chat of before, from the drawer (a chat kept whole beside
      // chats.db among them).
      if (later_faults && slot.copy && draw(2) == 0) {
        const std::vector<std::string> chats = known_chats();
        if (chats.empty()) return;
        const std::string& chat =
            chats[static_cast<std::size_t>(draw(static_cast<int>(chats.size())))];
        if (!current_elsewhere(slot, chat))
          open(slot, chat, fmt::format("copy {}: ", &slot - slots.data()));
      }
      return;
    }
    Slot& slot = *running[static_cast<std::size_t>(draw(static_cast<int>(running.size())))];
    const std::string who = fmt::format("copy {}: ", &slot - slots.data());
    if (choice < 50) {
      say(slot, who, draw(5) == 0);
    } else if (choice < 56) {
      steps.push_back(who + "New chat");
      const std::string said = slot.copy->ask("new");
      if (said.starts_with("chat ")) slot.chat = said.substr(5);
    } else if (choice < 63) {
      const std::vector<std::string> chats = known_chats();
      if (chats.empty()) return;
      const std::string& chat =
          chats[static_cast<std::size_t>(draw(static_cast<int>(chats.size())))];
      if (current_elsewhere(slot, chat)) return;
      open(slot, chat, who);
    } else if (choice < 68) {
      const std::vector<std::string> chats = known_chats();
      if (chats.empty()) return;
      const std::string& chat =
          chats[static_cast<std::size_t>(draw(static_cast<int>(chats.size())))];
      if (current_elsewhere(slot, chat)) return;
      steps.push_back(who + "delete " + chat);
      const std::string said = slot.copy->ask("delete " + chat);
      if (said == "deleted") {
        deleted.insert(chat);
        if (slot.chat == chat) slot.chat.clear();
      }
    } else if (choice < 72) {
      const std::vector<std::string> chats = known_chats();
      if (chats.empty()) return;
      const std::string& chat =
          chats[static_cast<std::size_t>(draw(static_cast<int>(chats.size())))];
      steps.push_back(who + "rename " + chat);
      const std::string said = slot.copy->ask("rename " + chat + " Renamed " + chat);
      if (said == "renamed") titles[chat] = "Renamed " + chat;
      if (said.starts_with("error ")) steps.push_back(who + said);
    } else if (choice < 77) {
      steps.push_back(who + "connects again");
      end_faults();
      const std::string said = slot.copy->ask("reconnect");
      if (!said.starts_with("chat ")) return fail(who + "a reconnect answered: " + said);
      slot.chat = said.substr(5);
    } else if (choice < 84) {
      const bool kill = draw(2) == 0;
      steps.push_back(who + (kill ? "is killed" : "closes"));
      close(slot, kill);
    } else if (choice < 91) {
      if (lock) return;
      if (later_faults && draw(2) == 0) return kept_whole_and_continued(slot, who);
      const bool whole = draw(4) == 0;
      lock.emplace(file(), whole);
      lock_steps = 1 + draw(6);
      steps.push_back(fmt::format("another program locks chats.db{} for {} steps",
                                  whole ? " whole" : "", lock_steps));
      // Some held in real time past the keep's wait (`keep_after`), a turn kept beside meanwhile.
      // Held past a copy's end and the next start too: a chat kept whole beside chats.db, listed,
      // opened and continued inside it.
      if (later_faults && draw(3) == 0) {
        lock_hold_ms = 600 + draw(900);
        lock_steps += 4 + draw(8);
        steps.push_back(fmt::format("the lock's next step waits {} ms; it lasts {} steps",
                                    lock_hold_ms, lock_steps));
      }
    } else if (choice < 95) {
      if (full_steps > 0) return;
      static constexpr std::uint64_t rooms[] = {16 * 1024, 48 * 1024, 100 * 1024, 200 * 1024};
      const std::uint64_t room = rooms[draw(4)];
      disk.fill_leaving(room);
      full_steps = 1 + draw(5);
      steps.push_back(
          fmt::format("the disk is full ({} KB free) for {} steps", room / 1024, full_steps));
    } else if (choice < 98) {
      if (unwritable_steps > 0 || !fs::exists(chats())) return;
      if (!set_folder_immutable(chats(), true)) return fail("the folder can't be made unwritable");
      unwritable_steps = 1 + draw(4);
      steps.push_back(
          fmt::format("the chats folder can't be written for {} steps", unwritable_steps));
    } else if (later_faults && draw(2) == 0) {
      make_unreadable_kept_file();
    } else {
      damage_kept_file();
    }
  }

  // A kept file that can't be opened (a folder where chats-held.db is, or another user's 0600
  // file where the copies run in a user namespace of their own), made while no copy runs and
  // none is kept: the next start meets it, moves in every later one, and sets it aside. (The last
  // start runs in this process, whose root may open another user's file: it finds an empty one,
  // which it sets aside as it does any file that is no kept chats.)
  void make_unreadable_kept_file() {
    if (std::ranges::any_of(slots, [](const Slot& slot) { return slot.copy.has_value(); })) return;
    const fs::path held = chats() / "chats-held.db";
    if (!fs::exists(chats()) || fs::exists(held) || fs::exists(chats() / "chats-held-moving.db"))
      return;
    if (copies_have_own_namespace() && ::geteuid() == 0 && draw(2) == 0) {
      const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const bool made = fd >= 0 && ::fchown(fd, another_user, another_user) == 0;
      if (fd >= 0) ::close(fd);
      if (!made)
        return fail(
            fmt::format("another user's kept file couldn't be made: {}", std::strerror(errno)));
      unreadable_made = true;
      steps.push_back("chats-held.db is another user's 0600 file");
      return;
    }
    std::error_code made;
    fs::create_directory(held, made);
    if (made) return fail("the unreadable kept file couldn't be made: " + made.message());
    unreadable_made = true;
    steps.push_back("chats-held.db is a folder");
  }
  // A user the copies' namespace doesn't map.
  static constexpr uid_t another_user = 4242;

  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // A kept file damaged while no copy runs: the turns it held may be lost, nothing else.
  void damage_kept_file() {
    if (std::ranges::any_of(slots, [](const Slot& slot) { return slot.copy.has_value(); })) return;
    const fs::path held = chats() / "chats-held.db";
    if (!fs::exists(held) || lock) return;
    for (const std::string& line :
         sqlite3_lines(held, "SELECT json_extract(turn, '$.message') FROM turns"))
      may_be_lost.insert(line);
    damage_root_page(held, "turns");
    steps.push_back("chats-held.db is damaged");
  }

  void run(int step_count) {
    slots = std::span<Slot>(slot_store).first(static_cast<std::size_t>(1 + draw(3)));
    start(slots.front());
    steps.push_back(fmt::format("{} copies; copy 0 starts", slots.size()));
    for (int n = 0; n < step_count && faults.empty(); ++n)
      step();
    // The faults go and every copy ends; a last start moves in what was kept.
    lock.reset();
    end_faults();
    for (Slot& slot : slots)
      if (slot.copy) close(slot, false);
    steps.push_back("the last start");
    {
      // With the copies' waits: a kept file that can't be opened goes aside within the wait.
      set_chat_store_waits(program_waits);
      ChatSession last;
      open_chat_store(last, ProductFolders{profile / "roaming" / "Corvella", local() / "Corvella"});
      if (!last.store) return fail("the last start has no chats.db");
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (last.store->kept_chats_waiting() && std::chrono::steady_clock::now() < until) {
        (void)last.store->lock();
        std::this_thread::sleep_for(20ms);
      }
      end_chat_session(last);
    }
    check();
  }

  void check() {
    std::map<std::string, std::vector<std::string>> stored;
    std::set<std::string> listed;
    std::map<std::string, std::string> sessions;
    for (const std::string& line :
         sqlite3_lines(file(),
                       "SELECT 't', id, json_extract(turn, '$.message') FROM turns ORDER BY id, n; "
                       "SELECT 'c', id, '' FROM chats; SELECT 's', id, session FROM sessions")) {
      const std::vector<std::string> parts = sqlite3_fields(line);
      if (parts.size() != 3) return fail("sqlite3 said: " + line);
      if (parts[0] == "t") stored[parts[1]].push_back(parts[2]);
      if (parts[0] == "c") listed.insert(parts[1]);
      if (parts[0] == "s") sessions[parts[1]] = parts[2];
    }
    std::map<std::string, std::pair<std::string, std::int64_t>> rows;
    for (const std::string& line : sqlite3_lines(file(), "SELECT id, title, started FROM chats")) {
      const std::vector<std::string> parts = sqlite3_fields(line);
      if (parts.size() != 3) return fail("sqlite3 said: " + line);
      rows[parts[0]] = {parts[1], std::strtoll(parts[2].c_str(), nullptr, 10)};
    }
    for (const auto& [id, row] : rows) {
      if (auto title = titles.find(id); title != titles.end() && row.first != title->second)
        fail(fmt::format("chat {} is titled \"{}\", the panes named it \"{}\"", id, row.first,
                         title->second));
      if (auto when = started.find(id); when != started.end() && (row.second < when->second.first ||
                                                                  row.second > when->second.second))
        fail(fmt::format("chat {} started at {}, its first message was sent between {} and {}", id,
                         row.second, when->second.first, when->second.second));
    }
    for (const auto& [id, turns] : shown) {
      if (deleted.contains(id)) {
        if (stored.contains(id) || listed.contains(id) || sessions.contains(id))
          fail("the deleted chat " + id + " is back");
        continue;
      }
      const std::vector<std::string>& there = stored[id];
      std::vector<std::string> kept;
      std::ranges::copy_if(there, std::back_inserter(kept),
                           [&](const std::string& m) { return !may_be_lost.contains(m); });
      std::vector<std::string> expected;
      std::ranges::copy_if(turns, std::back_inserter(expected),
                           [&](const std::string& m) { return !may_be_lost.contains(m); });
      std::vector<std::string> damaged;
      std::ranges::copy_if(there, std::back_inserter(damaged),
                           [&](const std::string& m) { return may_be_lost.contains(m); });
      std::set<std::string> once(there.begin(), there.end());
      if (kept != expected || once.size() != there.size() ||
          !std::ranges::includes(std::set<std::string>(turns.begin(), turns.end()), once))
        fail(fmt::format("chat {} holds {}, the panes showed {}", id, fmt::join(there, " "),
                         fmt::join(turns, " ")));
      if (!there.empty() && !listed.contains(id)) fail("chat " + id + " has turns but no row");
      if (damaged.empty() && !turns.empty() && !may_be_lost.contains(turns.back()) &&
          sessions[id] != "agent-" + id + "-" + turns.back())
        fail(
            fmt::format("chat {} goes on from the agent's session \"{}\", not that of its last "
                        "turn {}",
                        id, sessions[id], turns.back()));
    }
    for (const std::string& id : listed)
      if (!shown.contains(id)) fail("chats.db lists a chat no pane showed: " + id);
    for (const auto& entry : fs::directory_iterator(chats())) {
      const std::string name = entry.path().filename().string();
      if (name == "chats-held.db" || name == "chats-held-moving.db")
        fail(name + " is still beside chats.db after the last start");
      // No fault of a schedule damages chats.db itself: none is set aside.
      if (name.starts_with("chats-damaged-")) fail(name + " was set aside");
      if (name.starts_with("chats-held-unreadable-") && !unreadable_made)
        fail(name + " was set aside, though every kept file could be opened");
    }
  }
};

// Runs the sequences `numbers` of `seed` on four workers at once, each on a small file system of
// its own (`keep`: each sequence's profile is kept under the printed folder for a look): the
// report of each that failed, with its steps and what the copies logged.
// `later_faults`: with the faults added after the fixed rows of before were met.
std::vector<std::string> run_sequences(std::uint64_t seed, const std::vector<int>& numbers,
                                       bool later_faults, bool keep = false) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                        fmt::format("kept-schedule-{}-{}", ::getpid(),
                                    std::chrono::steady_clock::now().time_since_epoch().count());
  constexpr std::size_t workers = 4;
  std::vector<std::unique_ptr<WorkerDisk>> disks;
  for (std::size_t w = 0; w < workers; ++w) {
    disks.push_back(std::make_unique<WorkerDisk>(base / fmt::format("w{}", w)));
    if (!disks.back()->mounted()) {
      std::error_code ignored;
      disks.clear();
      fs::remove_all(base, ignored);
      return {"this user cannot mount a small tmpfs"};
    }
  }
  std::mutex reports_mutex;
  std::vector<std::string> reports;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::size_t at; (at = next.fetch_add(1)) < numbers.size();) {
        const int n = numbers[at];
        Sequence sequence{std::mt19937_64(seed + static_cast<std::uint64_t>(n) * 7919),
                          disks[w]->path() / fmt::format("s{}", n), *disks[w]};
        sequence.later_faults = later_faults;
        fs::create_directories(sequence.profile);
        sequence.run(6 + sequence.draw(14));
        std::error_code ignored;
        (void)set_folder_immutable(sequence.chats(), false);
        if (!sequence.faults.empty()) {
          const std::lock_guard guard(reports_mutex);
          reports.push_back(fmt::format(
              "sequence {} (CORVELLA_SEED={}):\n  steps: {}\n  {}\n  the copies' log:\n    {}", n,
              seed, fmt::join(sequence.steps, "; "), fmt::join(sequence.faults, "\n  "),
              fmt::join(sequence.log_lines(), "\n    ")));
        }
        if (!keep) fs::remove_all(sequence.profile, ignored);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  if (keep) {
    // Kept for a look: copied out of the small file systems before they go.
    for (const auto& disk : disks) {
      std::error_code ignored;
      fs::copy(disk->path(), base.string() + "-kept",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, ignored);
    }
    std::printf("the sequences' profiles are kept under %s-kept\n", base.c_str());
  }
  disks.clear();
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return reports;
}

// Every sequence run held (a skip, or a failure in a CI run, where no small tmpfs can be mounted).
void expect_sequences_hold(const std::vector<std::string>& reports, std::size_t count) {
  if (reports.size() == 1 && reports.front() == "this user cannot mount a small tmpfs")
    SKIP_OR_FAIL_WITHOUT_PEER(reports.front());
  EXPECT_TRUE(reports.empty()) << reports.size() << " of " << count << " sequences failed:\n"
                               << fmt::format("{}", fmt::join(reports, "\n"));
}

// The generated schedule: 100 sequences by default (CORVELLA_KEPT_SEQUENCE=N runs sequence N of
// the seed alone and keeps its profile).
TEST(KeptSchedule, every_turn_shown_is_stored_once_in_its_place_under_every_fault) {
  // A fresh seed each run (CORVELLA_SEED repeats one): the faults the fixed seed 20270103 met
  // are mended and kept as fixed rows below.
  const std::uint64_t seed = test_support::run_seed("KeptSchedule");
  std::vector<int> numbers;
  const char* only = std::getenv("CORVELLA_KEPT_SEQUENCE");
  if (only != nullptr && *only != '\0') {
    numbers.push_back(std::atoi(only));
  } else {
    for (int n = 0; n < test_support::generated_cases(100); ++n)
      numbers.push_back(n);
  }
  expect_sequences_hold(run_sequences(seed, numbers, true, only != nullptr), numbers.size());
}

// The presentation program killed (SIGKILL) while the agent answers the second message: the next
// start finds that message in its chat, after the first one's answer, marked unanswered, and
// finds it by a search; a start after that stores it no second time.
TEST(ProgramKilled, a_message_sent_mid_answer_is_in_the_reopened_chat_marked_unanswered) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp")) + "/killed-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path profile = pattern;
  const ProductFolders folders{profile / "roaming" / "Corvella", profile / "local" / "Corvella"};
  std::string chat_id;
  {
    RunningCopy copy(profile / "local", profile / "roaming");
    const std::string first = copy.ask("");
    ASSERT_TRUE(first.starts_with("chat ")) << "the copy started: " << first;
    chat_id = first.substr(5);
    ASSERT_EQ(copy.ask("send Turn one"), "shown " + chat_id);
    ASSERT_EQ(copy.ask("safe"), "safe") << "the first answer is stored";
    ASSERT_EQ(copy.ask("ask Turn two"), "asked") << "the second message is sent";
    copy.kill();
  }
  for (const int start : {1, 2}) {
    SCOPED_TRACE(fmt::format("start {} after the kill", start));
    ChatSession next;
    open_chat_store(next, folders);
    ASSERT_TRUE(next.store);
    auto turns = read_chat_turns(*next.store, chat_id);
    ASSERT_TRUE(turns) << turns.error();
    ASSERT_EQ(turns->size(), 2u);
    EXPECT_EQ((*turns)[0].message, "Turn one");
    EXPECT_EQ((*turns)[1].message, "Turn two");
    EXPECT_EQ((*turns)[1].answer,
              std::vector<Shown>{Shown{Shown::Error{std::string(unanswered_message_text)}}});
    auto found = list_chats(*next.store, "two");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(std::ranges::count_if(*found, [&](const ChatRow& r) { return r.id == chat_id; }), 1)
        << "a search finds the message";
    end_chat_session(next);
  }
  std::error_code ignored;
  fs::remove_all(profile, ignored);
}

// The fixed rows: sequences a generated run met failing.

// Copy 0 sends on a full disk, starts a new chat once the disk has room, sends in it and closes:
// the removed filler's room came back a moment after its removal, the close met the disk still
// full, and the turn of the new chat was lost though the schedule said the disk had room.
TEST(KeptSchedule, a_turn_said_in_a_new_chat_after_a_full_disk_is_kept_through_the_close) {
  expect_sequences_hold(run_sequences(20270103, {11}, false), 1);
}

// Copy 0 keeps a turn beside chats.db under another program's lock and, once the lock is gone,
// a turn after it, while copy 1 connects again and moves the kept file in: the keep wrote into
// the file copy 1 had renamed and read, and the turn went with the file.
TEST(KeptSchedule, a_turn_kept_while_another_copy_moves_the_kept_file_in_comes_back) {
  expect_sequences_hold(run_sequences(20270103, {98}, false), 1);
}

// Turns said while the disk was full, their copy ending while they were still on their way to
// its store (once lost now and then beside load, with several copies at once).
TEST(KeptSchedule, turns_said_on_a_full_disk_are_kept_by_an_end_that_comes_before_them) {
  expect_sequences_hold(run_sequences(9139305222774231435u, {41}, false), 1);
  expect_sequences_hold(run_sequences(14716107602531065000u, {6}, false), 1);
}

// Three chats each sent one message and deleted from the drawer just after a full disk: the
// room came back late, the deletes failed on the full disk (and said so) and the close met it
// too, so no chat held its turn, which the schedule took for a turn lost.
TEST(KeptSchedule, chats_deleted_just_after_a_full_disk_stay_deleted_or_keep_their_turns) {
  expect_sequences_hold(run_sequences(9536375112100835423u, {78}, false), 1);
}

// A chat kept whole beside chats.db under a lock held past its copy's end, opened by the next
// start inside the lock and continued, or continued across the add-in connected again without
// being read: the next message's row titled the chat by itself ("m6" for "m4") and started it
// anew, and the move-in kept that row.
TEST(KeptSchedule, a_chat_kept_whole_and_continued_inside_the_lock_keeps_its_title_and_start) {
  expect_sequences_hold(run_sequences(14481324994321251096u, {83}, true), 1);
  expect_sequences_hold(run_sequences(18289693677780450277u, {39}, true), 1);
}

// A folder in chats-held.db's place found by a start inside another program's lock (so not yet
// renamed to be moved in): the end's keep couldn't open chats-held.db ("Is a directory") and the
// turn it kept was lost. The folder makes way for the keep now.
TEST(KeptSchedule, a_keep_that_meets_a_kept_file_that_cant_be_opened_keeps_its_turns) {
  expect_sequences_hold(run_sequences(15220904493510978781u, {24}, true), 1);
}

// A chat whose turns wait beside chats.db under another program's lock, renamed from the drawer
// once a chats-held.db that can't be opened (another user's file) had made way for a new one:
// the new file took the name, the one set aside refused it, and the rename was told refused
// ("the chat couldn't be renamed: " and no reason) while chats.db ended with the new name.
TEST(KeptSchedule, a_rename_of_a_chat_kept_beside_a_file_that_cant_be_opened_is_told_as_kept) {
  expect_sequences_hold(run_sequences(6846980172013515345u, {6}, true), 1);
}

// Copy 1's first chat kept beside chats.db under another program's lock and renamed there from
// copy 0's drawer; once the lock went copy 1 wrote the chat's row into chats.db under its first
// message, and the move-in that followed kept that row's title: the rename told as made was lost.
TEST(KeptSchedule, a_chat_renamed_in_its_kept_file_keeps_the_name_when_its_row_went_in_first) {
  expect_sequences_hold(run_sequences(5495218592037704289u, {3}, true), 1);
}

// A chat kept whole beside chats.db (the add-in connected again inside the lock), renamed, and
// continued while the chats folder couldn't be written: its kept row couldn't be read, so the
// next message's row went into chats.db titled by that message and started then, and the
// move-in kept that row ("m5", started six seconds after its first message).
TEST(KeptSchedule, a_chat_continued_while_its_kept_row_cant_be_read_keeps_its_title_and_start) {
  expect_sequences_hold(run_sequences(2191309045047859182u, {67}, true), 1);
}

}  // namespace
}  // namespace corvella::agent::testing
