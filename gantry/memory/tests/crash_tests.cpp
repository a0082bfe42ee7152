// A helper process appends records through the real store and reports each record whose append
// returned; it is killed with SIGKILL at seeded moments, and every reopening must find every
// reported record, no torn line in the complete part, and each cut-short tail set aside.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "gantry/memory/writer.h"
#include "json/json.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;
using namespace gantry_memory;

namespace {

// Runs the helper for `micros`, kills it, and returns the seqs it reported.
std::vector<std::uint64_t> run_killed(const fs::path& session, unsigned seed, int micros) {
  int out[2];
  if (::pipe(out) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::string seed_text = std::to_string(seed);
    ::execl(MEMORY_LOG_TOOL, MEMORY_LOG_TOOL, "append", session.c_str(), seed_text.c_str(),
            nullptr);
    std::_Exit(127);
  }
  ::close(out[1]);
  // The moment is counted from the helper's first report, so a slow start (sanitizers) does not
  // turn every round into a kill before the first append.
  std::string said;
  char buffer[4096];
  pollfd ready{out[0], POLLIN, 0};
  while (said.find('\n') == std::string::npos && ::poll(&ready, 1, 5000) > 0) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  std::vector<std::uint64_t> seqs;
  std::size_t start = 0;
  for (std::size_t nl; (nl = said.find('\n', start)) != std::string::npos; start = nl + 1)
    seqs.push_back(std::stoull(said.substr(start, nl - start)));
  return seqs;
}

}  // namespace

TEST(CrashSafety, KilledWriterLosesNoReportedRecord) {
  const fs::path session = test_support::scratch_folder("crash");
  std::mt19937 random(20261218);
  std::set<std::uint64_t> reported;
  int tails = 0;
  for (int round = 0; round < 24; ++round) {
    for (auto seq : run_killed(session, random(), 200 + static_cast<int>(random() % 6000)))
      reported.insert(seq);

    LocalStore store(session);
    auto before = store.read_log("agent");
    auto opened = open_session_logs(store);
    ASSERT_TRUE(opened) << opened.error().text();
    if (!before) continue;  // killed before the first append
    ASSERT_EQ(opened->logs.size(), 1u);
    const std::string& complete = opened->logs[0].complete;
    EXPECT_EQ(*store.read_log("agent"), complete);

    std::set<std::uint64_t> present;
    std::size_t start = 0;
    for (std::size_t nl; (nl = complete.find('\n', start)) != std::string::npos; start = nl + 1) {
      auto line = json::parse(std::string_view(complete).substr(start, nl - start));
      ASSERT_TRUE(line) << "torn line at byte " << start;
      std::uint64_t seq = (*line)["seq"].get<std::uint64_t>();
      EXPECT_EQ(seq, present.size());  // in order, none missing
      present.insert(seq);
    }
    for (auto seq : reported)
      EXPECT_TRUE(present.count(seq)) << "lost record " << seq;

    if (before->size() > complete.size()) {
      ++tails;
      std::string tail = before->substr(complete.size());
      ASSERT_EQ(opened->repairs.size(), 1u);
      std::string name = "recovered/agent-" + sha256_hex(tail) + ".part";
      EXPECT_EQ(*store.read_file(name), tail);
      EXPECT_NE(opened->repairs[0].text().find(name), std::string::npos);
    } else {
      EXPECT_TRUE(opened->repairs.empty());
    }
  }
  EXPECT_GT(reported.size(), 24u);
  std::printf("%zu records reported, %d tails set aside\n", reported.size(), tails);
  RecordProperty("tails", tails);
  fs::remove_all(session);
}
