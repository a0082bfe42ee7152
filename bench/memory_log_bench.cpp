// Opening and replaying a session log from disk: 20,000 lines (about 20 MB; user texts, tool
// results, and screenshots kept as blobs and loaded back) read through the store, split at its complete part and replayed into a
// conversation, beside lib/json parsing the same lines alone. Compare the bytes_per_second
// columns (goal: at least 60 MB/s, within 2x of the plain parse).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "gantry/memory/replay.h"
#include "json/json.h"

namespace {

namespace fs = std::filesystem;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

// Counts log lines, not messages: the fill below pushes 19,999 entries, and the checks in both
// benchmarks expect one further line that replays to no message.
constexpr std::size_t kLines = 20000;

// Built on the first call and shared by both benchmarks, which call it before their timed loops.
// The process id in the name keeps two runs at once apart; `Cleanup` has to compose the same name.
const fs::path& log_session_folder() {
  static const fs::path folder = [] {
    fs::path dir =
        fs::temp_directory_path() / ("corvella-memory-bench-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run is cleared before the store opens
    // on it.
    fs::remove_all(dir);
    gantry_memory::SessionLog session;
    auto store = std::make_shared<gantry_memory::LocalStore>(dir);
    session.store = store;
    conversation::Conversation live;
    live.clock = 1700000000000;
    // The fixed seed gives the same texts and images on each run of a build, so its timings can be
    // compared.
    std::mt19937 random(7);
    std::string filler;
    // At least 4,096 characters, which no cut below runs past: the latest start is 1,999 and the
    // longest length 1,699, together 3,698.
    for (int i = 0; i < 4096; ++i)
      filler += static_cast<char>('a' + random() % 26) + std::string(random() % 7 == 0 ? " " : "");
    for (std::size_t i = 0; i + 1 < kLines; ++i) {
      std::size_t length = 200 + random() % 1500;
      // The quotes and the newline have to be escaped in JSON, so each text exercises the parser's
      // escape handling. An unescaped newline would also break the one-line-per-record count.
      std::string text =
          "line " + std::to_string(i) + " \"quoted\"\n" + filler.substr(random() % 2000, length);
      std::vector<message::UserContent> parts;
      if (i % 3 == 1) {
        // A tool result, every 25th with a screenshot that goes into a blob.
        message::ToolResult result{
            message::CallId{message::CallId::Provider{"call_" + std::to_string(i)}},
            "read_slide",
            {message::Text{text, {}, {}}},
            false};
        // Both remainders must be 1, which happens at i = 1, 76, 151 and so on: 267 screenshots in
        // the log.
        if (i % 25 == 1) {
          // Random bytes, 8,000 to 15,999 of them, under a png label. Nothing here needs them to
          // decode as a picture.
          std::string image(8000 + random() % 8000, '\0');
          for (auto& c : image)
            c = static_cast<char>(random());
          result.content.push_back(message::Image{
              message::DocumentSourceKind{
                  message::DocumentSourceKind::Base64{gantry_memory::encode_base64(image)}},
              message::ImageMediaType::png, std::nullopt, std::nullopt});
        }
        parts.push_back(std::move(result));
      } else {
        parts.push_back(message::Text{text, {}, {}});
      }
      auto m = std::make_shared<const message::Message>(message::Message::user(std::move(parts)));
      conversation::edit_conversation(
          live, conversation::Edit{conversation::Edit::Push{
                    {conversation::Entry{i, std::nullopt, std::nullopt, m}}}});
      // Changes are logged in batches; the call after the loop takes the last ones, too few to
      // reach 256.
      if (live.outbox.size() >= 256)
        gantry_memory::log_conversation_changes(session, "agent", live);
    }
    gantry_memory::log_conversation_changes(session, "agent", live);
    // Marked due before the single store call. A failure aborts, since both benchmarks would
    // otherwise measure an incomplete log.
    session.state.logs["agent"].due = true;
    if (!gantry_memory::run_store_call(session.state, *store)) std::abort();
    return dir;
  }();
  return folder;
}

void BM_OpenAndReplay(benchmark::State& state) {
  gantry_memory::LocalStore store(log_session_folder());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = store.read_log("agent");
    if (!text) std::abort();
    auto index = gantry_memory::index_log_lines(*text);
    gantry_memory::ReplayOptions options;
    options.blobs = gantry_memory::store_blob_reader(store);
    auto replayed = gantry_memory::replay_log(
        "agent", std::string_view(*text).substr(0, index.complete), options);
    // 19,999 messages plus the one other line make kLines. The error text is read only when the
    // replay itself failed.
    if (!replayed || replayed->conversation.messages.size() + 1 != kLines) {
      state.SkipWithError(replayed ? "wrong count" : replayed.error().text().c_str());
      return;
    }
    // Only the log's own text counts; the blobs loaded during the replay cost time but add no
    // bytes to the rate.
    bytes += text->size();
    benchmark::DoNotOptimize(replayed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_OpenAndReplay)->Unit(benchmark::kMillisecond);

void BM_ParseLinesAlone(benchmark::State& state) {
  gantry_memory::LocalStore store(log_session_folder());
  // Read once outside the loop, so this baseline has no disk time in it, unlike the replay.
  auto text = store.read_log("agent");
  if (!text) std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string_view rest = *text;
    std::size_t lines = 0;
    // Each turn parses up to the next newline and restarts after it: "a\nb\n" gives starts 0 and
    // 2, then the search from 4 ends the loop.
    for (std::size_t start = 0, nl; (nl = rest.find('\n', start)) != std::string_view::npos;
         start = nl + 1) {
      auto value = json::parse(rest.substr(start, nl - start));
      if (!value) std::abort();
      benchmark::DoNotOptimize(value);
      ++lines;
    }
    if (lines != kLines) std::abort();
    bytes += text->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ParseLinesAlone)->Unit(benchmark::kMillisecond);

// Removes the session folder when the program ends.
struct Cleanup {
  // Composes the path again instead of calling `log_session_folder`, whose static is already
  // destroyed by now, or would first be built here if no benchmark ran. The `error_code` overload
  // keeps a failed removal from throwing out of a destructor.
  ~Cleanup() {
    std::error_code ignored;
    fs::remove_all(
        fs::temp_directory_path() / ("corvella-memory-bench-" + std::to_string(::getpid())),
        ignored);
  }
} cleanup;

}  // namespace
