// The worker thread of one python or insert_icon job on a slide: one run of the slide code runner
// on a copy of the deck, what the run left read back, a changed slide checked against the deck's
// template, and one message handed back to the UI thread.
//
//   auto [sender, receiver] = async::oneshot<SlideCodeMessage>();
//   SlideCodeJob job{.sender = std::move(sender), .workspace = folder, .deck = copy,
//                    .remove_deck = true, .code = code, .kind = EditSlide{2},
//                    .styles = styles, .template_check = state.template_check};
//   if (auto started = start_slide_code_worker(std::move(job)); !started) ... started.error() ...
//   ... after the pane's wake-up, on the UI thread ...
//   if (auto message = receiver.try_receive())
//     if (auto* done = std::get_if<SlideDone>(&*message)) ... done->run.slide_file ...
//
// The worker never touches the presentation; the UI thread puts the slide in and answers. A job
// folder travels inside the message and is removed with everything in it when its owner drops it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/content.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/slide_read_back.h"
#include "async/oneshot.h"
#include "check/template_check.h"
#include "json/json.h"
#include "template/index_cache.h"
#include "template/styles.h"

namespace corvella::agent {

// A run's job folder, removed with everything in it when dropped (failures ignored).
class RunFolder {
 public:
  RunFolder() = default;
  explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder();
  // Empty once moved from.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a successful run left: its folder, what the code printed (empty when the result gives
// nothing) and the result's object.
struct RunOutcome {
  RunFolder job_folder;
  std::string printed;
  std::optional<json::Value> result;
};

// The runner's output taken over, its folder now owned.
RunOutcome run_outcome(sandbox::RunOutput output);

// A finished run as the UI thread needs it to put the slide in.
struct RunResult {
  RunFolder job_folder;
  // The job folder's "slide.pptx", written or not; once a changed slide is read back, its
  // private copy (`slide_copy`), which is all that is read outside the sandbox.
  std::filesystem::path slide_file;
  std::string printed;  // at most 2,000 characters and "…"
  std::vector<std::string> notes;
  bool changed = true;
  sandbox::JobFileCopy slide_copy;
  // A judge's whole result ("reasons", "refused", "notes"); null for the other runs.
  json::Value judged;
};

// What the job runs for, and the slide it names (a number from 1).
struct NewSlide {
  std::string layout;  // the layout's part name
  // The layouts the drawing is tried on where its words don't fit on `layout` (the runner's
  // "layouts", `windows::asked_layout_tries`); none: `layout` alone.
  std::optional<json::Value> layouts;
  bool operator==(const NewSlide&) const = default;
};
struct EditSlide {
  std::int32_t slide = 0;
  bool operator==(const EditSlide&) const = default;
};
struct ReadSlide {
  std::int32_t slide = 0;  // the current slide
  bool operator==(const ReadSlide&) const = default;
};
// insert_icon's entries (`place_icons`) drawn on the slide; the job's code is not run.
struct DrawIcons {
  json::Value icons;
  std::int32_t slide = 0;
  bool operator==(const DrawIcons&) const = default;
};
// A slide tool's own drawing judged as the code's is (the runner's "judge": the slide, the
// shapes drawn, the tool, and for the slide before the change the reasons found after it); no
// code is run and no slide is handed on, only the judge's result (`RunResult::judged`).
struct JudgeDrawing {
  json::Value judge;
  bool operator==(const JudgeDrawing&) const = default;
};
using SlideCodeKind = std::variant<NewSlide, EditSlide, ReadSlide, DrawIcons, JudgeDrawing>;

// The template model the changed slides are checked against, shared by a chat and its jobs. A
// check that ends by an exception while holding the lock marks it poisoned: the cache may be
// half updated, so every later check refuses.
struct TemplateCheckState {
  std::mutex lock;
  bool poisoned = false;
  templates::TemplateIndexCache cache;
};
using SharedTemplateCheck = std::shared_ptr<TemplateCheckState>;

// The one message a worker sends.
struct Failed {
  std::string text;  // as the agent is to see it
};
struct ReadAnswer {
  std::vector<ContentItem> content;  // one text item
};
struct SlideDone {
  RunResult run;
  std::vector<windows::CheckFinding> findings;  // empty when the slide did not change
};
using SlideCodeMessage = std::variant<Failed, ReadAnswer, SlideDone>;

// The job a worker owns from its start.
struct SlideCodeJob {
  async::OneshotSender<SlideCodeMessage> sender;
  std::filesystem::path workspace;  // the chat's workspace; python jobs only
  std::filesystem::path deck;       // the deck file the runner copies
  bool remove_deck = false;         // the deck file is deleted after the run
  std::string code;
  SlideCodeKind kind;
  std::optional<templates::Styles> styles;  // python jobs only
  SharedTemplateCheck template_check;
  // Set when the chat's answer is stopped: the run is ended.
  std::shared_ptr<const std::atomic<bool>> stop;
};

// A new slide's run whose result says nothing changed: the runner always makes the slide it was
// asked for, so such a result is the code's own, and nothing of the run goes into the deck.
inline constexpr std::string_view no_new_slide_text =
    "the code made no new slide: its result says nothing changed, so nothing was put in";

// A slide handed on without the private copy that was read back and checked.
inline constexpr std::string_view unchecked_slide_text =
    "the slide from the code was not read back and checked, so it wasn't put in";

// The characters of printed text a finished slide run keeps, and a read shows.
inline constexpr std::size_t run_printed_characters = 2000;
inline constexpr std::size_t read_printed_characters = 20000;

// The worker thread's body: runs the job once, sends its message, wakes the pane.
void slide_code_worker(SlideCodeJob job);

// Starts `slide_code_worker` on a detached thread named "corvella-slide-code" (cut to the
// system's 15 characters); the system's error text when no thread can be started, the job then
// dropped unrun.
std::expected<void, std::string> start_slide_code_worker(SlideCodeJob job);

// The notes, the changed flag, the slide file and the printed text (cut at 2,000) of a run.
RunResult read_run_notes(RunOutcome outcome);

// A read's answer, one text item: {"read":true,"printed":...} with "cut" when the printed text
// had more than 20,000 characters. The job folder is removed.
std::vector<ContentItem> read_answer(RunOutcome outcome);

// "20,000", "1,234,567": decimal digits grouped by three with commas.
std::string grouped_number(std::size_t number);

}  // namespace corvella::agent
