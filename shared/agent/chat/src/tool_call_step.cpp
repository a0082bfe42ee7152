#include "agent/chat/tool_call_step.h"

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "agent/chat/arguments.h"
#include "agent/chat/python_result.h"
#include "agent/tools/files/run_file_tool.h"
#include "agent/tools/icon_insertion.h"
#include "agent/tools/sandbox/python_request.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/workspace.h"
#include "agent/tools/template_facts.h"
#include "agent/wake/pane_wake_hook.h"
#include "library/component_layouts.h"
#include "library/looks.h"
#include "sandbox/sandbox.h"
#include "system/private_files.h"

namespace corvella::agent {
namespace {

namespace stdfs = std::filesystem;
using windows::DeckHost;
using windows::DeckIdentity;

template <class T>
using Step = std::expected<T, std::string>;

std::string_view kept_thread_name(std::string_view name) {
  // Linux keeps 15 bytes of a thread's name.
  return name.substr(0, 15);
}

Step<void> start_system_thread(std::string_view name, std::function<void()> body) {
  try {
    std::thread([name = std::string(kept_thread_name(name)), body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      body();
    }).detach();
  } catch (const std::system_error& failure) {
    return std::unexpected(failure.code().message());
  }
  return {};
}

std::mutex& starter_lock() {
  static std::mutex lock;
  return lock;
}

ToolThreadStarter& starter_slot() {
  static ToolThreadStarter starter;
  return starter;
}

Step<void> start_tool_thread(std::string_view name, std::function<void()> body) {
  ToolThreadStarter starter;
  {
    std::lock_guard lock(starter_lock());
    starter = starter_slot();
  }
  if (starter) return starter(name, std::move(body));
  return start_system_thread(name, std::move(body));
}

// A thread body that holds what only moves (the outcome's sender) behind a shared handle.
template <class Body>
std::function<void()> shared_body(Body body) {
  auto held = std::make_shared<Body>(std::move(body));
  return [held] { (*held)(); };
}

// Sends the thread's one outcome (dropped when nobody waits any more), then wakes the pane.
void deliver(async::OneshotSender<PythonOutcome> sender, PythonOutcome outcome) {
  (void)std::move(sender).send(std::move(outcome));
  wake_pane_now();
}

PendingToolCall pending(async::OneshotReceiver<PythonOutcome> outcome, std::string_view name,
                        const json::Value& arguments, std::optional<DeckIdentity> deck,
                        PythonRequest request, std::shared_ptr<std::atomic<bool>> stop = nullptr) {
  return PendingToolCall{std::move(outcome), new_chat_tool_call(0, name, arguments, std::nullopt),
                         std::move(deck), request, RunStop(std::move(stop))};
}

bool is_file_tool(std::string_view name) {
  for (std::string_view tool : {"read", "edit", "list", "move", "write", "search", "delete"}) {
    if (name == tool) return true;
  }
  return false;
}

Step<PendingToolCall> start_file_tool(ToolState& state, std::string_view name,
                                      const json::Value& arguments) {
  std::shared_ptr<ChatFileTools> tools = chat_file_tools(state);
  if (!tools) return std::unexpected(std::string("the file tools: no chat is open"));
  auto [sender, receiver] = async::oneshot<PythonOutcome>();
  auto body = [tools = std::move(tools), name = std::string(name), arguments,
               sender = std::move(sender)]() mutable {
    PythonOutcome outcome = Failed{"the file tool stopped unexpectedly"};
    try {
      outcome = outcome_of(run_file_tool(*tools, name, arguments));
    } catch (const std::exception& failure) {
      outcome = Failed{fmt::format("the file tool stopped unexpectedly: {}", failure.what())};
    }
    deliver(std::move(sender), std::move(outcome));
  };
  if (auto started = start_tool_thread("corvella-files", shared_body(std::move(body))); !started)
    return std::unexpected(fmt::format("the file tools: {}", started.error()));
  return pending(std::move(receiver), name, arguments, std::nullopt, PythonRequest{});
}

// The chat's workspace folder made and its real path taken; python and the icons run there.
Step<stdfs::path> prepared_workspace_folder(const ToolState& state) {
  if (!state.workspace)
    return std::unexpected(std::string("making the workspace: no chat is open"));
  // The chat's files are the user's alone: every folder made on the way is 0700.
  if (std::error_code error = corvella_system::make_private_folders(*state.workspace))
    return std::unexpected(sandbox::workspace_error(error));
  return sandbox::canonical_path(*state.workspace);
}

struct SlideJobPlan {
  std::string code;
  SlideCodeKind kind;
  PythonRequest request;
};

// The answer of a run that only computed or read: what it printed.
std::vector<ContentItem> printed_answer(const std::string& printed) {
  json::Value answer = json::Value::object();
  answer["printed"] = printed;
  std::vector<ContentItem> items;
  items.emplace_back(std::in_place_type<TextItem>, json::write(answer));
  return items;
}

// The looks the design helpers get: the template's kept roles fitted to its colour picker.
std::optional<templates::Styles> template_looks(const ToolState& state, const DeckHost& deck) {
  const std::optional<templates::SharedTemplateIndex> index = call_template(state, deck);
  if (!index || !*index) return std::nullopt;
  return windows::check_picker_colors(
      (*index)->masters, deck.template_look_roles(windows::template_fingerprint(**index)));
}

Step<PendingToolCall> start_slide_code_job(ToolState& state, std::string_view name,
                                           const json::Value& arguments, const DeckHost& deck,
                                           stdfs::path workspace, SlideJobPlan plan) {
  std::optional<DeckIdentity> identity = deck.deck_identity();
  if (!identity) return std::unexpected(std::string("no presentation is open"));
  auto copy = deck.save_deck_copy();
  if (!copy) return std::unexpected(std::move(copy.error()));
  std::optional<templates::Styles> looks = template_looks(state, deck);

  if (!state.template_check_state)
    state.template_check_state = std::make_shared<TemplateCheckState>();
  auto [sender, receiver] = async::oneshot<PythonOutcome>();
  const PythonRequest request = plan.request;
  // The copy is the worker's to remove once the run is over; the deck's own file is kept.
  const bool remove_deck = copy->copied;
  std::string deck_file = std::exchange(copy->path, {});
  const stdfs::path kept_copy = deck_file;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  SlideCodeJob job{.sender = std::move(sender),
                   .workspace = std::move(workspace),
                   .deck = std::move(deck_file),
                   .remove_deck = remove_deck,
                   .code = std::move(plan.code),
                   .kind = std::move(plan.kind),
                   .styles = std::move(looks),
                   .template_check = state.template_check_state,
                   .stop = stop};
  auto body = [job = std::move(job)]() mutable { slide_code_worker(std::move(job)); };
  if (auto started = start_tool_thread("corvella-slide-code", shared_body(std::move(body)));
      !started) {
    // The job was dropped unrun: its copy of the deck goes here instead.
    if (remove_deck) {
      std::error_code ignored;
      stdfs::remove(kept_copy, ignored);
    }
    return std::unexpected(fmt::format("the slide code runner: {}", started.error()));
  }
  return pending(std::move(receiver), name, arguments, std::move(identity), request,
                 std::move(stop));
}

// A new slide on the named layout, after the slide `after` names (the current one when none).
Step<SlideJobPlan> new_slide_plan(const ToolState& state, const std::string& layout_as_written,
                                  const std::string& layout, const std::optional<SlideRef>& after,
                                  const DeckHost& deck) {
  const std::optional<templates::SharedTemplateIndex> index = call_template(state, deck);
  if (!index || !*index)
    return std::unexpected(std::string("this presentation's template couldn't be read"));
  const templates::Layout* found = agent::find_layout((*index)->masters, layout);
  if (found == nullptr)
    return std::unexpected(
        fmt::format("the template has no layout named \"{}\"", layout_as_written));
  std::int32_t position = 0;
  if (after && after->kind == SlideRef::Kind::number) {
    position = std::max(after->value, 0);
  } else if (after && after->kind == SlideRef::Kind::id) {
    auto number = deck.slide_index(follow_slide_aliases(state, after->value, deck));
    if (!number) return std::unexpected(std::move(number.error()));
    position = *number;
  } else {
    position = deck.current_slide_index().value_or(0);
  }
  std::string part = found->part;
  if (part.starts_with('/')) part.erase(0, 1);
  // Where its words don't fit on the layout asked for, the drawing goes where the library's
  // would, or is refused where it fits on none.
  json::Value tries = windows::layout_tries_json(windows::asked_layout_tries(**index, *found));
  return SlideJobPlan{{},
                      NewSlide{std::move(part), std::move(tries)},
                      PythonRequest{.kind = PythonRequest::new_slide, .target = position}};
}

// Python that touches no slide, run without a deck on "corvella-python".
Step<PendingToolCall> start_plain_python(std::string code, stdfs::path workspace,
                                         const json::Value& arguments) {
  auto [sender, receiver] = async::oneshot<PythonOutcome>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto body = [code = std::move(code), workspace = std::move(workspace), stop,
               sender = std::move(sender)]() mutable {
    PythonOutcome outcome = Failed{"the Python runner stopped"};
    try {
      auto run = sandbox::python_run_thread_main(std::move(code), workspace, stop);
      if (!run) {
        outcome = Failed{std::move(run.error())};
      } else {
        const RunFolder removed(run->job_folder);
        outcome = ReadAnswer{printed_answer(run->printed)};
      }
    } catch (const std::exception& failure) {
      outcome = Failed{fmt::format("the Python runner stopped: {}", failure.what())};
    }
    deliver(std::move(sender), std::move(outcome));
  };
  if (auto started = start_tool_thread("corvella-python", shared_body(std::move(body))); !started)
    return std::unexpected(fmt::format("the Python runner: {}", started.error()));
  return pending(std::move(receiver), "python", arguments, std::nullopt, PythonRequest{},
                 std::move(stop));
}

// The slide-code job a python call's target asks for: a new slide, an edit of the slide named,
// or a read of the current slide (0 when its number can't be read).
Step<SlideJobPlan> slide_job_plan(const ToolState& state, const std::string& layout_as_written,
                                  const sandbox::Target& target, const DeckHost& deck) {
  if (const auto* fresh = std::get_if<sandbox::NewSlide>(&target))
    return new_slide_plan(state, layout_as_written, fresh->layout, fresh->after, deck);
  if (const auto* existing = std::get_if<sandbox::ExistingSlide>(&target)) {
    auto slide_id = resolve_slide_ref(state, existing->slide, deck);
    if (!slide_id) return std::unexpected(std::move(slide_id.error()));
    auto number = deck.slide_index(*slide_id);
    if (!number) return std::unexpected(std::move(number.error()));
    return SlideJobPlan{
        {},
        EditSlide{*number},
        PythonRequest{
            .kind = PythonRequest::existing_slide, .target = *slide_id, .number = *number}};
  }
  return SlideJobPlan{{}, ReadSlide{deck.current_slide_index().value_or(0)}, PythonRequest{}};
}

Step<PendingToolCall> start_python(ToolState& state, const json::Value& arguments,
                                   const DeckHost& deck, stdfs::path workspace) {
  auto args = read_arguments<Python>(arguments);
  if (!args) return std::unexpected(std::move(args.error()));
  const std::string layout_as_written = args->layout.value_or("");
  auto request = sandbox::python_request(std::move(*args), workspace);
  if (!request) return std::unexpected(std::move(request.error()));
  if (std::holds_alternative<sandbox::NoDeck>(request->target))
    return start_plain_python(std::move(request->code), std::move(workspace), arguments);

  auto plan = slide_job_plan(state, layout_as_written, request->target, deck);
  if (!plan) return std::unexpected(std::move(plan.error()));
  plan->code = std::move(request->code);
  return start_slide_code_job(state, "python", arguments, deck, std::move(workspace),
                              std::move(*plan));
}

Step<PendingToolCall> start_insert_icon(ToolState& state, const json::Value& arguments,
                                        const DeckHost& deck, stdfs::path workspace) {
  auto args = read_arguments<InsertIcon>(arguments);
  if (!args) return std::unexpected(std::move(args.error()));
  auto placements = check_icon_call(*args);
  if (!placements) return std::unexpected(std::move(placements.error()));
  auto slide_id = resolve_slide_ref(state, args->slide, deck);
  if (!slide_id) return std::unexpected(std::move(slide_id.error()));
  auto number = deck.slide_index(*slide_id);
  if (!number) return std::unexpected(std::move(number.error()));
  SlideJobPlan plan{
      {},
      DrawIcons{place_icons(*placements), *number},
      PythonRequest{.kind = PythonRequest::existing_slide, .target = *slide_id, .number = *number}};
  return start_slide_code_job(state, "insert_icon", arguments, deck, std::move(workspace),
                              std::move(plan));
}

}  // namespace

std::expected<RunResult, std::string> judge_tools_drawing(const std::string& deck_file,
                                                          json::Value judge) {
  auto [sender, receiver] = async::oneshot<PythonOutcome>();
  SlideCodeJob job{.sender = std::move(sender),
                   .workspace = {},
                   .deck = deck_file,
                   .remove_deck = false,
                   .code = {},
                   .kind = JudgeDrawing{std::move(judge)},
                   .styles = std::nullopt,
                   .template_check = nullptr,
                   .stop = nullptr};
  auto body = [job = std::move(job)]() mutable { slide_code_worker(std::move(job)); };
  if (auto started = start_tool_thread("corvella-slide-code", shared_body(std::move(body)));
      !started)
    return std::unexpected(fmt::format("the slide code runner: {}", started.error()));
  std::optional<PythonOutcome> outcome = receiver.wait();
  if (!outcome) return std::unexpected(std::string("the slide code runner stopped"));
  if (auto* failed = std::get_if<Failed>(&*outcome))
    return std::unexpected(std::move(failed->text));
  if (auto* done = std::get_if<SlideDone>(&*outcome)) return std::move(done->run);
  return std::unexpected(std::string("the slide code runner gave no judgement"));
}

bool is_long_tool(std::string_view name) {
  return is_file_tool(name) || name == "python" || name == "insert_icon";
}

std::shared_ptr<ChatFileTools> chat_file_tools(ToolState& state) {
  if (!state.workspace) return nullptr;
  if (!state.file_tools || state.file_tools->workspace != *state.workspace) {
    state.file_tools = std::make_shared<ChatFileTools>();
    state.file_tools->workspace = *state.workspace;
  }
  return state.file_tools;
}

void set_tool_thread_starter(ToolThreadStarter starter) {
  std::lock_guard lock(starter_lock());
  starter_slot() = std::move(starter);
}

std::expected<PendingToolCall, std::string> chat_tool_call_step(ToolState& state,
                                                                std::string_view name,
                                                                const json::Value& arguments,
                                                                const DeckHost& deck) {
  if (is_file_tool(name)) return start_file_tool(state, name, arguments);
  auto workspace = prepared_workspace_folder(state);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  if (name == "insert_icon")
    return start_insert_icon(state, arguments, deck, std::move(*workspace));
  return start_python(state, arguments, deck, std::move(*workspace));
}

}  // namespace corvella::agent
