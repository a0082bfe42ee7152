// One slide code job on its worker thread, and the two builders of what a finished run gives.
#include "agent/tools/slide_code/slide_code_worker.h"

#include <pthread.h>

#include <exception>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "agent/tools/runner.h"
#include "agent/tools/sandbox/icon_run.h"
#include "agent/wake/pane_wake_hook.h"
#include "json/utf8.h"
#include "sandbox/sandbox.h"
#include "template/check_deck.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

// The one run's arguments, chosen from the job's kind.
struct RunnerCall {
  std::optional<sandbox::RunTarget> target;
  std::string code;
  sandbox::WorkspaceChoice workspace = sandbox::NoWorkspace{};
  std::optional<templates::Styles> styles;
  std::optional<json::Value> icons;
};

RunnerCall runner_call(const SlideCodeJob& job) {
  RunnerCall call;
  if (const auto* icons = std::get_if<DrawIcons>(&job.kind)) {
    call.target = sandbox::RunTarget{"slide", icons->slide};
    call.code = std::string(sandbox::icon_job_code);
    call.icons = icons->icons;
    return call;
  }
  if (const auto* judged = std::get_if<JudgeDrawing>(&job.kind)) {
    call.target = sandbox::RunTarget{"judge", judged->judge};
    return call;
  }
  if (const auto* fresh = std::get_if<NewSlide>(&job.kind))
    call.target = sandbox::RunTarget{"layout", fresh->layout, fresh->layouts, true};
  else if (const auto* edit = std::get_if<EditSlide>(&job.kind))
    call.target = sandbox::RunTarget{"slide", edit->slide};
  else if (const auto* read = std::get_if<ReadSlide>(&job.kind))
    call.target = sandbox::RunTarget{"read", read->slide};
  call.code = job.code;
  call.workspace = sandbox::ChatWorkspace{job.workspace, job.stop};
  call.styles = job.styles;
  return call;
}

// The template check of the run's one slide, under the shared model's lock; a failure text when
// the model is poisoned or the slide file can't be read.
std::expected<std::vector<windows::CheckFinding>, std::string> check_run_slide(
    TemplateCheckState& state, const fs::path& slide_file) {
  std::lock_guard hold(state.lock);
  if (state.poisoned) return std::unexpected(std::string("the template check failed earlier"));
  try {
    auto deck = templates::read_deck_for_check(slide_file, state.cache);
    if (!deck)
      return std::unexpected("the slide from the code couldn't be read: " + deck.error().text());
    if (!deck->index) return std::vector<windows::CheckFinding>{};
    // The runner leaves the one slide it built or edited in the file.
    const std::span<const templates::CheckSlide> slides(deck->slides);
    return windows::check_shape_positions(*deck->index, slides.first(slides.empty() ? 0 : 1), false,
                                          0);
  } catch (const std::exception& failure) {
    state.poisoned = true;
    return std::unexpected(fmt::format("the template check failed: {}", failure.what()));
  }
}

SlideCodeMessage run_job(const SlideCodeJob& job) {
  RunnerCall call = runner_call(job);
  auto run = sandbox::run_python_code(job.deck, std::move(call.target), std::move(call.code),
                                      std::move(call.workspace), std::move(call.styles),
                                      std::move(call.icons));
  if (!run) return Failed{std::move(run.error())};
  RunOutcome outcome = run_outcome(std::move(*run));
  if (std::holds_alternative<ReadSlide>(job.kind))
    return ReadAnswer{read_answer(std::move(outcome))};
  if (std::holds_alternative<JudgeDrawing>(job.kind)) {
    // A judge hands on its result alone: no file of its folder.
    json::Value judged = outcome.result ? *outcome.result : json::Value();
    RunResult result = read_run_notes(std::move(outcome));
    result.judged = std::move(judged);
    result.slide_file.clear();
    return SlideDone{std::move(result), {}};
  }
  RunResult result = read_run_notes(std::move(outcome));
  if (!result.changed) {
    // What the code says of its own run decides nothing: a run that says nothing changed hands
    // on no file of its folder, and a new slide it claims to have left unchanged is no slide.
    if (std::holds_alternative<NewSlide>(job.kind)) return Failed{std::string(no_new_slide_text)};
    result.slide_file.clear();
    return SlideDone{std::move(result), {}};
  }
  // The code may have left anything at the slide's name: only the checked copy goes on.
  auto slide = sandbox::read_back_slide(result.job_folder.path());
  if (!slide) return Failed{std::move(slide.error())};
  result.slide_file = slide->path();
  result.slide_copy = std::move(*slide);
  // A job without a shared model checks against one of its own.
  SharedTemplateCheck state =
      job.template_check ? job.template_check : std::make_shared<TemplateCheckState>();
  auto findings = check_run_slide(*state, result.slide_file);
  if (!findings) return Failed{std::move(findings.error())};
  return SlideDone{std::move(result), std::move(*findings)};
}

}  // namespace

RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    RunFolder dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

RunFolder::~RunFolder() {
  if (path_.empty()) return;
  // The run's code may have left folders of any mode in it.
  (void)sandbox::remove_tree(path_);
}

RunOutcome run_outcome(sandbox::RunOutput output) {
  RunOutcome outcome{RunFolder(std::move(output.job_folder)), std::move(output.printed),
                     std::nullopt};
  if (output.result.is_object()) outcome.result = std::move(output.result);
  return outcome;
}

RunResult read_run_notes(RunOutcome outcome) {
  RunResult result;
  if (outcome.result) {
    const json::Value& object = *outcome.result;
    if (auto notes = object.find("notes"); notes != object.end() && notes->is_array()) {
      for (const json::Value& note : *notes)
        if (note.is_string()) result.notes.push_back(note.get<std::string>());
    }
    if (auto changed = object.find("changed"); changed != object.end() && changed->is_boolean())
      result.changed = changed->get<bool>();
  }
  result.slide_file = outcome.job_folder.path() / "slide.pptx";
  result.printed = cut_text(outcome.printed, run_printed_characters);
  result.job_folder = std::move(outcome.job_folder);
  return result;
}

std::string grouped_number(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::vector<ContentItem> read_answer(RunOutcome outcome) {
  const RunOutcome dropped = std::move(outcome);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < dropped.printed.size(); ++characters)
    json::utf8::next_code_point(dropped.printed, at);
  json::Value answer = json::Value::object();
  answer["read"] = true;
  if (characters > read_printed_characters) {
    answer["printed"] = cut_text(dropped.printed, read_printed_characters);
    answer["cut"] =
        fmt::format("{} of {} characters shown; print less, e.g. one element or an XPath match",
                    grouped_number(read_printed_characters), grouped_number(characters));
  } else {
    answer["printed"] = dropped.printed;
  }
  return {TextItem{json::write(answer)}};
}

void slide_code_worker(SlideCodeJob job) {
  std::optional<SlideCodeMessage> message;
  try {
    message = run_job(job);
  } catch (const std::exception& failure) {
    message = Failed{fmt::format("the slide code runner stopped: {}", failure.what())};
  }
  if (job.remove_deck) {
    std::error_code ignored;
    fs::remove(job.deck, ignored);
  }
  // A closed channel drops the message, and with it any job folder it holds.
  (void)std::move(job.sender).send(std::move(*message));
  wake_pane_now();
}

std::expected<void, std::string> start_slide_code_worker(SlideCodeJob job) {
  try {
    std::thread([job = std::move(job)]() mutable {
      ::pthread_setname_np(::pthread_self(), "corvella-slide-");
      slide_code_worker(std::move(job));
    }).detach();
  } catch (const std::system_error& failure) {
    return std::unexpected(failure.code().message());
  }
  return {};
}

}  // namespace corvella::agent
