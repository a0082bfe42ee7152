// A chat's second message with a warm agent, from the add-in's `Chat` member to the chat log
// reading "idle": the simulated program with the add-in and its pane, the built corvella_gantry
// and relay, the loopback mock provider (each turn one `corvella__get_slide` call answered at
// once, then 40 words) and the service stand-in. Beside it, the yardstick: the same turn through
// the harness alone (the own agent's session started as the chat starts it, the slide call
// answered by the benchmark at once with a slide text and the sample slide's picture), as
// bench_agent_start drives it. The add-in's share is the chat's median less the yardstick's: the
// pane's command, sending, the pump, the slide tool on the UI thread (with the program's slide
// export, timed on its own as slide_export), the pane's drawing and the stored turn. Goals: that
// share under 50 ms, the median under 150 ms, on a saved deck and on one with an unsaved change.
//   chat_turn     counters median_ms, cold_ms (the first turn, agent start included) and ui_ms
//                 (the median time the UI thread spent pumping the desktop's messages)
//   chat_turn_unsaved  the same on the deck changed since it was opened (its picture kept while
//                 the program takes no input for the deck's windows); each case runs in a child
//                 process of its own
//   harness_turn  counters median_ms and cold_ms
//   slide_export  the simulated program's picture of slide 1 at the tool's 1280 pixels
//   chat_turn_locked  chats.db held locked by another program (exclusively) for 20 s from before
//                 the pane opens, five messages sent in the lock: counters first_step_ms (the
//                 pane opened and its first ten passes of the program's loop, which first open
//                 chats.db), send_ms (the median time the `Chat` member held the UI thread) and
//                 median_ms (the turns to "idle"); goal: neither step waits for the lock, a send
//                 under 50 ms
// The add-in's share is chat_turn's (or chat_turn_unsaved's) median_ms less harness_turn's.
// Run: build/ci/bench/bench_chat_turn (needs node and tests/peers/node_modules).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/harness_sources.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/tools/catalog.h"
#include "agent/tools/slide_answer.h"
#include "desktop/desktop.h"
#include "hostsim/addin_loader.h"
#include "hostsim/deck.h"
#include "hostsim/host.h"
#include "hostsim/slide_picture.h"
#include "hostsim/task_pane.h"
#include "json/json.h"
#include "sqlite/sqlite.h"
#include "system/credentials.h"

#include "median.h"
#include "peer.h"
#include "stand_in_server.h"
#include "warm_corvella_harness.h"

namespace {

namespace fs = std::filesystem;
namespace harness = corvella::agent::harness;
using Clock = std::chrono::steady_clock;

constexpr int runs = 20;
// {AE35C47F-777C-42D0-AE68-951DC85D3ED4}, the pane control of "Corvella.Pane".
constexpr CLSID pane_control = oleauto::guid("{AE35C47F-777C-42D0-AE68-951DC85D3ED4}");

using bench_support::median;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The sample deck opened in the program.
hostsim::Presentation& sample_deck(hostsim::Host& host) {
  auto deck = hostsim::load_deck_file(host, CORVELLA_SAMPLE_DECK);
  if (!deck) throw std::runtime_error(deck.error().message);
  if ((*deck)->slides.empty()) throw std::runtime_error("the sample deck has no slide");
  return **deck;
}

// One turn's two replies: the slide call, then 40 words.
void add_turn_replies(json::Value& script, int turn) {
  const std::string n = std::to_string(turn);
  json::Value call = json::Value::parse(R"({"route":"/v1/responses","events":[
    {"type":"response.created","response":{"id":"c","status":"in_progress","output":[]}},
    {"type":"response.output_item.added","output_index":0,"item":{"id":"fc","type":"function_call","call_id":"call","name":"corvella__get_slide","arguments":"","status":"in_progress"}},
    {"type":"response.function_call_arguments.delta","item_id":"fc","output_index":0,"delta":"{\"slide\":\"1\"}"},
    {"type":"response.output_item.done","output_index":0,"item":{"id":"fc","type":"function_call","call_id":"call","name":"corvella__get_slide","arguments":"{\"slide\":\"1\"}","status":"completed"}},
    {"type":"response.completed","response":{"id":"c","status":"completed","usage":{"input_tokens":12,"output_tokens":5}}}]})");
  call["events"][0]["response"]["id"] = "c" + n;
  call["events"][1]["item"]["call_id"] = "call_" + n;
  call["events"][3]["item"]["call_id"] = "call_" + n;
  script.push_back(std::move(call));
  json::Value answer = json::Value::parse(R"({"route":"/v1/responses","events":[
    {"type":"response.created","response":{"id":"a","status":"in_progress","output":[]}},
    {"type":"response.output_item.added","output_index":0,"item":{"id":"m","type":"message","role":"assistant","content":[]}},
    {"type":"response.content_part.added","item_id":"m","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}}]})");
  answer["events"][0]["response"]["id"] = "a" + n;
  std::string text;
  for (int word = 0; word < 40; ++word) {
    const std::string piece = (word == 0 ? "Slide" : " word") + std::to_string(word);
    text += piece;
    json::Value delta = json::Value::object();
    delta["type"] = "response.output_text.delta";
    delta["item_id"] = "m";
    delta["output_index"] = 0;
    delta["content_index"] = 0;
    delta["delta"] = piece;
    answer["events"].push_back(std::move(delta));
  }
  json::Value done = json::Value::parse(R"({"type":"response.output_item.done","output_index":0,
    "item":{"id":"m","type":"message","role":"assistant","status":"completed",
    "content":[{"type":"output_text","annotations":[]}]}})");
  done["item"]["content"][0]["text"] = text;
  answer["events"].push_back(std::move(done));
  answer["events"].push_back(json::Value::parse(
      R"({"type":"response.completed","response":{"id":"a","status":"completed","usage":{"input_tokens":40,"output_tokens":40}}})"));
  script.push_back(std::move(answer));
}

// A short private folder (the tools' pipe lives under it), the mock provider with `turns` turns
// scripted, and the service stand-in pointing the account's gateway at it.
struct Peers {
  fs::path work;
  gantry_http_client::testing::Peer mock;
  std::unique_ptr<test_support::StandInServer> service;

  explicit Peers(int turns) {
    char folder[] = "/tmp/chat-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no work folder");
    work = folder;
    fs::create_directories(work / "run");
    ::chmod((work / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    json::Value script = json::Value::array();
    for (int turn = 0; turn < turns; ++turn)
      add_turn_replies(script, turn);
    std::ofstream(work / "script.json") << json::write(script);
    mock = gantry_http_client::testing::Peer::start(
        {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
         (work / "script.json").string(), (work / "log.jsonl").string()});
    service = std::make_unique<test_support::StandInServer>("service/server.mjs");
    if (service->port() == 0) throw std::runtime_error("the service stand-in did not start");
    ::setenv("CORVELLA_SERVICE_URL", service->origin().c_str(), 1);
    service->script("gateway-url http://127.0.0.1:" + std::to_string(mock.port()) + "/v1");
    service->script("session demo-token");
  }
  ~Peers() {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
};

// The demo account in a profile's credential files, as the add-in's file store keeps them.
void sign_in(const fs::path& profile) {
  const fs::path credentials = profile / "AppData" / "Local" / "Corvella" / "credentials";
  fs::create_directories(credentials);
  std::ofstream(credentials / "corvella-account.Corvella") << "1";
  std::ofstream(credentials / "corvella-account.0.Corvella")
      << R"({"name":"Ada","email":"ada@example.com","token":"demo-token"})";
}

// The simulated program with the sample deck, the add-in connected and its pane open.
struct ChatProgram {
  Peers peers{runs + 1};
  fs::path profile = peers.work / "p";
  hostsim::Host host;
  std::unique_ptr<hostsim::LoadedAddin> addin;
  std::unique_ptr<hostsim::TaskPaneContainer> pane;
  Clock::time_point advanced = Clock::now();
  double pumped_ms = 0;
  double first_step_ms = 0;  // the pane's opening and its first passes of the loop
  double sent_ms = 0;        // the last `Chat` call on the UI thread

  hostsim::Presentation* deck = nullptr;

  // `before_pane` runs on the signed-in profile before the add-in loads.
  explicit ChatProgram(const std::function<void(const fs::path&)>& before_pane = {}) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    sign_in(profile);
    if (before_pane) before_pane(profile);
    deck = &sample_deck(host);
    auto loaded = hostsim::LoadedAddin::load(
        host, {.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
    if (!loaded) throw std::runtime_error(loaded.error().message);
    addin = std::move(*loaded);
    if (FAILED(addin->connect())) throw std::runtime_error("the add-in did not connect");
    auto factory = addin->class_factory(pane_control);
    if (!factory) throw std::runtime_error("no pane control");
    const auto opening = Clock::now();
    auto opened = hostsim::TaskPaneContainer::open(factory->get(), 400, 800);
    if (!opened) throw std::runtime_error("the pane did not open");
    pane = std::move(*opened);
    for (int step = 0; step < 10; ++step)
      pump();
    first_step_ms = ms_since(opening);
  }
  ~ChatProgram() {
    pane->close();
    desktop::sim().pump();
    pane.reset();
    addin->shutdown();
  }

  // One pass of the program's loop; the desktop's clock follows the real one.
  void pump() {
    desktop::SimDesktop& desk = desktop::sim();
    const auto start = Clock::now();
    desk.pump();
    const auto passed =
        std::chrono::duration_cast<std::chrono::milliseconds>(start - advanced).count();
    if (passed > 0) {
      desk.advance(static_cast<int>(passed));
      advanced += std::chrono::milliseconds(passed);
      desk.pump();
    }
    pumped_ms += ms_since(start);
  }

  // From `Chat` to the log reading "idle": the turn's time and the UI thread's pumping in it.
  std::pair<double, double> turn(const std::string& text) {
    pumped_ms = 0;
    const auto start = Clock::now();
    const auto sent = addin->call_member(u"Chat", {text});
    sent_ms = ms_since(start);
    if (FAILED(sent.hr)) throw std::runtime_error("Chat failed");
    const auto until = start + std::chrono::seconds(60);
    auto polled = start;
    for (;;) {
      pump();
      if (Clock::now() - polled >= std::chrono::milliseconds(1)) {
        polled = Clock::now();
        const auto log = addin->call_member(u"ChatLog", {});
        if (log.text.starts_with("idle")) break;
      }
      if (Clock::now() > until) throw std::runtime_error("the chat was not idle within 60 s");
      std::this_thread::yield();
    }
    return {ms_since(start), pumped_ms};
  }
};

// The turns of one case: the first (the agent's start included), then `runs` more; each turn's
// time and the UI thread's pumping in it; or the failure's text.
struct CaseTimes {
  double cold = 0;
  std::vector<double> times, pumping;
  std::string error;
};

// What `work` answers, run in a child process of its own, so that each case finds the program
// as it starts (the add-in is loaded once in a process, as the program loads it, and every turn
// lengthens the chat whose log the loop reads). The child writes its figures to a pipe; a
// failure is "error " and its text.
std::string in_child(const std::function<std::string()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) return "error no pipe";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "error no child process";
  if (child == 0) {
    ::close(ends[0]);
    std::string out;
    try {
      out = work();
    } catch (const std::exception& error) {
      out = std::string("error ") + error.what();
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t wrote = ::write(ends[1], out.data() + at, out.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string in;
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    in.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return in;
}

CaseTimes run_case(bool unsaved) {
  const std::string in = in_child([unsaved] {
    ChatProgram program;
    program.deck->saved = !unsaved;
    std::string out = std::to_string(program.turn("What is on slide 1?").first);
    for (int turn = 0; turn < runs; ++turn) {
      auto [ms, ui] = program.turn("And now? " + std::to_string(turn));
      out += " " + std::to_string(ms) + " " + std::to_string(ui);
    }
    return out;
  });
  CaseTimes times;
  if (in.starts_with("error ")) {
    times.error = in.substr(6);
    return times;
  }
  std::istringstream numbers(in);
  numbers >> times.cold;
  for (double ms = 0, ui = 0; numbers >> ms >> ui;) {
    times.times.push_back(ms);
    times.pumping.push_back(ui);
  }
  if (times.times.size() != static_cast<std::size_t>(runs))
    times.error = "the chat's process ended early";
  return times;
}

void run_chat_turns(benchmark::State& state, bool unsaved) {
  const CaseTimes figures = run_case(unsaved);
  if (!figures.error.empty()) {
    state.SkipWithError(figures.error.c_str());
    return;
  }
  std::size_t at = 0;
  for (auto _ : state)
    state.SetIterationTime(figures.times[at++ % figures.times.size()] / 1000.0);
  state.counters["median_ms"] = median(figures.times);
  state.counters["cold_ms"] = figures.cold;
  state.counters["ui_ms"] = median(figures.pumping);
}

void chat_turn(benchmark::State& state) {
  run_chat_turns(state, false);
}

void chat_turn_unsaved(benchmark::State& state) {
  run_chat_turns(state, true);
}

// Another program holding the profile's chats.db locked (exclusive locking mode, BEGIN
// EXCLUSIVE) from its construction until `seconds` have passed or it is dropped.
class ChatsLocker {
 public:
  ChatsLocker(const fs::path& profile, int seconds) {
    const fs::path folder = profile / "AppData" / "Local" / "Corvella" / "chats";
    if (!corvella::agent::open_chat_database(folder)) throw std::runtime_error("no chats.db");
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("no pipe");
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      auto db = sqlite::Connection::open(folder / "chats.db");
      char said =
          db && db->execute("PRAGMA locking_mode = EXCLUSIVE") && db->execute("BEGIN EXCLUSIVE")
              ? 'y'
              : 'n';
      (void)!::write(ready[1], &said, 1);
      pollfd until{release_[0], POLLIN, 0};
      (void)::poll(&until, 1, seconds * 1000);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char said = 'n';
    const bool locked = ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
    if (!locked) throw std::runtime_error("chats.db could not be locked");
  }
  ~ChatsLocker() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }
  ChatsLocker(const ChatsLocker&) = delete;
  ChatsLocker& operator=(const ChatsLocker&) = delete;

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

void chat_turn_locked(benchmark::State& state) {
  constexpr int sends = 5;
  const std::string in = in_child([] {
    std::unique_ptr<ChatsLocker> locker;
    ChatProgram program([&locker](const fs::path& profile) {
      locker = std::make_unique<ChatsLocker>(profile, 20);
    });
    std::string out = std::to_string(program.first_step_ms);
    for (int turn = 0; turn < sends; ++turn) {
      const double ms = program.turn("In the lock " + std::to_string(turn)).first;
      out += " " + std::to_string(program.sent_ms) + " " + std::to_string(ms);
    }
    return out;
  });
  if (in.starts_with("error ")) {
    state.SkipWithError(in.substr(6).c_str());
    return;
  }
  std::istringstream numbers(in);
  double first_step = 0;
  numbers >> first_step;
  std::vector<double> sent, turns;
  for (double ms = 0, turn = 0; numbers >> ms >> turn;) {
    sent.push_back(ms);
    turns.push_back(turn);
  }
  if (sent.size() != sends) {
    state.SkipWithError("the chat's process ended early");
    return;
  }
  for (auto _ : state)
    state.SetIterationTime(first_step / 1000.0);
  state.counters["first_step_ms"] = first_step;
  state.counters["send_ms"] = median(sent);
  state.counters["median_ms"] = median(turns);
}

// What the pane's slide tool answers for slide 1 of the sample deck, in size and form.
const char* const slide_text =
    R"({"slide":1,"id":"s256","slides":2,"master":"Office Theme","layout":"Layout 1","size":{"width":960.0,"height":540.0},"shapes":[{"id":2,"ref":"s256:2","name":"Title","kind":"text box","left":48.0,"top":30.0,"width":864.0,"height":70.0,"text":"Quarterly review","font":{"name":"Calibri","size":18.0,"color":"Dark 1"},"fill":"none","outline":"none","selected":false},{"id":3,"ref":"s256:3","name":"Revenue","kind":"shape","left":48.0,"top":140.0,"width":270.0,"height":160.0,"text":"Revenue up 12 %","font":{"name":"Calibri","size":18.0,"color":"Dark 1"},"fill":"Accent 1","outline":"Accent 1, darker 25%","selected":true}]})";

// Slide 1 drawn and written as PNG at the slide tool's width, as the program exports it for each
// slide call.
std::string export_first_slide(const hostsim::Presentation& deck) {
  auto png = hostsim::slide_png(*deck.slides.front(), corvella::agent::slide_picture_width,
                                corvella::agent::slide_picture_width * 9 / 16);
  if (!png) throw std::runtime_error(png.error());
  return *png;
}

// The yardstick's turn: the message sent, the slide call answered at once with `answer`, until
// `Done`.
double harness_turn_once(harness::HarnessSession& session, const std::string& text,
                         const std::vector<corvella::agent::ContentItem>& answer) {
  const auto start = Clock::now();
  session.requests.send(harness::HarnessRequest{harness::HarnessRequest::Turn{text, {}}});
  const auto until = start + std::chrono::seconds(60);
  for (;;) {
    while (auto event = session.events.try_receive()) {
      if (auto* call = std::get_if<harness::HarnessEvent::ToolCall>(&event->value)) {
        std::move(call->reply).send(answer);
      } else if (std::holds_alternative<harness::HarnessEvent::Done>(event->value)) {
        return ms_since(start);
      } else if (auto* failed = std::get_if<harness::HarnessEvent::Failed>(&event->value)) {
        throw std::runtime_error(failed->text);
      }
    }
    if (Clock::now() > until) throw std::runtime_error("no end within 60 s");
    std::this_thread::yield();
  }
}

void harness_turn(benchmark::State& state) {
  try {
    hostsim::Host host;
    const std::string picture = export_first_slide(sample_deck(host));
    const std::vector<corvella::agent::ContentItem> answer =
        corvella::agent::tool_result_with_picture(
            slide_text, std::vector<std::uint8_t>(picture.begin(), picture.end()));
    Peers peers(runs + 1);
    const harness::Harness& corvella = bench_support::warm_corvella_harness("demo-token");
    const auto started = Clock::now();
    auto session = corvella.start(
        harness::AgentChoice{}, corvella::agent::chat_system_prompt(),
        corvella::agent::tool_definitions(),
        harness::ChatContext{"1a2b3c4d5e6f7a8", peers.work / "chats" / "1a2b3c4d5e6f7a8", nullptr});
    if (!session) throw std::runtime_error(session.error());
    harness_turn_once(*session, "What is on slide 1?", answer);
    const double cold = ms_since(started);
    std::vector<double> times;
    int index = 0;
    for (auto _ : state) {
      const double ms = harness_turn_once(*session, "And now? " + std::to_string(index++), answer);
      times.push_back(ms);
      state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(times);
    state.counters["cold_ms"] = cold;
    corvella_system::set_process_credential_store(nullptr);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// The program's side of each slide call: slide 1 drawn and written as PNG.
void slide_export(benchmark::State& state) {
  try {
    hostsim::Host host;
    const hostsim::Presentation& deck = sample_deck(host);
    for (auto _ : state)
      benchmark::DoNotOptimize(export_first_slide(deck));
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

BENCHMARK(chat_turn)->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(chat_turn_unsaved)->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(harness_turn)->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(slide_export)->Unit(benchmark::kMillisecond);
BENCHMARK(chat_turn_locked)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
