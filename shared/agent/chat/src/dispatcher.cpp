#include "agent/chat/dispatcher.h"

#include <fmt/format.h>

#include <pthread.h>

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/chat/arguments.h"
#include "agent/chat/references.h"
#include "agent/chat/shape_refs.h"
#include "agent/icons/search.h"
#include "agent/tools/arrange_commands.h"
#include "agent/tools/files/run_file_tool.h"
#include "agent/tools/sandbox/python_request.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/workspace.h"
#include "agent/tools/shape_edits.h"
#include "agent/tools/slide_answer.h"
#include "agent/tools/snapshot.h"
#include "agent/tools/template_facts.h"
#include "agent/wake/pane_wake_hook.h"
#include "sandbox/sandbox.h"
#include "template/brief.h"

namespace corvella::agent {
namespace {

using windows::DeckHost;

ToolReply answer_text(std::string text) {
  std::vector<ContentItem> content;
  content.emplace_back(std::in_place_type<TextItem>, std::move(text));
  return content;
}

ToolReply refuse(std::string text) {
  return std::unexpected(std::move(text));
}

ToolReply get_slide(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<SlideArgs>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto slide_id = resolve_slide_ref(state, args->slide, deck);
  if (!slide_id) return refuse(std::move(slide_id.error()));
  auto facts = deck.read_slide_facts(*slide_id);
  if (!facts) return refuse(std::move(facts.error()));
  if (const std::optional<templates::SharedTemplateIndex> deck_template =
          call_template(state, deck);
      deck_template && *deck_template) {
    match_layout_placeholders(*facts, (*deck_template)->masters);
  }
  std::string text = json::write(get_slide_result(*facts));
  std::optional<std::vector<std::uint8_t>> picture;
  if (auto png = deck.slide_picture(*slide_id, slide_picture_width)) {
    picture = std::move(*png);
  } else {
    note_no_slide_picture(png.error());
  }
  return tool_result_with_picture(std::move(text), picture);
}

ToolReply get_selection(const DeckHost& deck) {
  std::optional<std::int32_t> slide_id;
  if (auto shown = deck.current_slide_index()) {
    if (auto id = deck.slide_at_index(*shown)) slide_id = *id;
  }
  auto selection = deck.describe_selection();
  if (!selection) return refuse(std::move(selection.error()));
  json::Value shapes = json::Value::array();
  for (const windows::ShapeDescription& shape : *selection)
    shapes.push_back(slide_snapshot(shape, slide_id.has_value(), slide_id.value_or(0)));
  return answer_text(json::write(shapes));
}

ToolReply get_layout(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<GetLayout>(arguments);
  if (!args) return refuse(std::move(args.error()));
  const std::optional<templates::SharedTemplateIndex> deck_template = call_template(state, deck);
  if (!deck_template || !*deck_template) {
    return refuse("this presentation's template couldn't be read");
  }
  const std::optional<json::Value> brief = templates::slide_brief(**deck_template, args->layout);
  if (!brief) return refuse("the template has no layout named \"" + args->layout + "\"");
  return answer_text(json::write(*brief));
}

ToolReply check_slide(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<SlideArgs>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto slide_id = resolve_slide_ref(state, args->slide, deck);
  if (!slide_id) return refuse(std::move(slide_id.error()));
  auto found = deck.slide_template_findings(*slide_id);
  if (!found) return refuse(std::move(found.error()));
  if (found->empty()) return answer_text("Nothing off the template on this slide.");
  json::Value array = json::Value::array();
  for (json::Value& object : findings_json(*found, *slide_id))
    array.push_back(std::move(object));
  return answer_text(json::write(array));
}

ToolReply search_icons(const json::Value& arguments) {
  auto args = read_arguments<SearchIcons>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto answer = run_search_icons(args->query, args->top);
  if (!answer) return refuse(std::move(answer.error()));
  return answer_text(json::write(*answer));
}

ToolReply add_shape(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<AddShape>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto new_shape = new_shape_spec(*args);
  if (!new_shape) return refuse(std::move(new_shape.error()));
  auto slide_id = resolve_slide_ref(state, args->slide, deck);
  if (!slide_id) return refuse(std::move(slide_id.error()));
  auto shape = deck.insert_new_shapes(*slide_id, *new_shape);
  if (!shape) return refuse(std::move(shape.error()));
  state.touched_shapes.emplace_back(*slide_id, shape->id);
  return answer_text(json::write(slide_snapshot(*shape, true, *slide_id)));
}

constexpr std::string_view nothing_to_change_text =
    "give something to change: text, left, top, width, height, fill, outline, text_color, "
    "font_size, bold, bullets or delete";

ToolReply edit_shapes(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<EditShapes>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto refs = parse_shape_ref_list(args->shapes);
  if (!refs) return refuse(std::move(refs.error()));
  auto look = validate_shape_edits(args->left, args->top, args->width, args->height, args->look);
  if (!look) return refuse(std::move(look.error()));
  if (!args->delete_shapes && look_changes_nothing(*look)) {
    return refuse(std::string(nothing_to_change_text));
  }
  std::vector<windows::ShapeEdit> edits;
  edits.reserve(refs->size());
  for (const ShapeRef& ref : *refs) {
    edits.push_back(windows::ShapeEdit{follow_slide_aliases(state, ref.slide_id, deck),
                                       ref.shape_id, args->delete_shapes, *look});
  }
  auto left_out = deck.replace_slide_shapes(edits);
  if (!left_out) return refuse(std::move(left_out.error()));
  add_edited_shapes(state.touched_shapes, edits);
  if (left_out->empty()) return answer_text("Done.");
  return answer_text(fmt::format("Done, except: {}", fmt::join(*left_out, "; ")));
}

ToolReply arrange(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<Arrange>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto command = arrange_command(*args);
  if (!command) return refuse(std::move(command.error()));
  auto refs = parse_shape_ref_list(args->shapes);
  if (!refs) return refuse(std::move(refs.error()));
  const std::int32_t slide_id = follow_slide_aliases(state, refs->front().slide_id, deck);
  if (refs_leave_slide(state, *refs, slide_id, deck)) {
    return refuse("arrange works on the shapes of one slide");
  }
  auto run = deck.select_on_slide(slide_id, shape_ids_of_refs(*refs), *command);
  if (!run) return refuse(std::move(run.error()));
  add_touched_shapes(state.touched_shapes, slide_id, run->ids);
  json::Value answer = json::Value::object();
  answer["notice"] = optional_text_value(run->message);
  answer["selected"] = shape_ref_texts(slide_id, run->ids);
  return answer_text(json::write(answer));
}

bool is_worker_tool(std::string_view name) {
  for (std::string_view worker :
       {"read", "edit", "list", "move", "write", "search", "delete", "python", "insert_icon"}) {
    if (name == worker) return true;
  }
  return false;
}

// The number of the slide a call's `slide` member names, when the deck host can tell it.
std::optional<std::uint32_t> call_slide_number(const ChatSession& chat,
                                               const json::Value& arguments, const DeckHost& deck) {
  json::Value slide = nullptr;
  if (arguments.is_object()) {
    if (auto member = arguments.find("slide"); member != arguments.end()) slide = *member;
  }
  auto ref = parse_slide_ref(slide);
  if (!ref) return std::nullopt;
  std::expected<std::int32_t, std::string> number = std::unexpected(std::string());
  switch (ref->kind) {
    case SlideRef::Kind::number:
      number = ref->value;
      break;
    case SlideRef::Kind::current:
      number = deck.current_slide_index();
      break;
    case SlideRef::Kind::id:
      number = deck.slide_index(follow_slide_aliases(chat.tools, ref->value, deck));
      break;
  }
  if (!number || *number < 0) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

}  // namespace

const windows::DeckHost& bridge_deck_host() {
  static const windows::BridgeDeckHost host;
  return host;
}

ToolReply run_tool_call(ToolState& state, std::string_view name, const json::Value& arguments,
                        const DeckHost& deck) {
  if (name == "get_slide") return get_slide(state, arguments, deck);
  if (name == "get_selection") return get_selection(deck);
  if (name == "get_layout") return get_layout(state, arguments, deck);
  if (name == "check_slide") return check_slide(state, arguments, deck);
  if (name == "search_icons") return search_icons(arguments);
  if (name == "add_shape") return add_shape(state, arguments, deck);
  if (name == "edit_shapes") return edit_shapes(state, arguments, deck);
  if (name == "arrange") return arrange(state, arguments, deck);
  if (is_worker_tool(name)) return chat_tool_call_step(state, name, arguments, deck);
  return refuse(fmt::format("no tool named {}", name));
}

std::expected<std::string, std::string> run_tool_call_entry(ToolState& state, std::string_view name,
                                                            const json::Value& arguments,
                                                            const DeckHost& deck) {
  ToolReply reply = run_tool_call(state, name, arguments, deck);
  state.touched_shapes.clear();
  if (!reply) return std::unexpected(std::move(reply.error()));
  return join_text_items(*reply);
}

namespace {

// The chat's file tools, made anew when its workspace changed; none outside a chat.
std::shared_ptr<ChatFileTools> chat_file_tools(ToolState& state) {
  if (!state.workspace) return nullptr;
  if (!state.file_tools || state.file_tools->workspace != *state.workspace) {
    state.file_tools = std::make_shared<ChatFileTools>();
    state.file_tools->workspace = *state.workspace;
  }
  return state.file_tools;
}

}  // namespace

namespace {

namespace stdfs = std::filesystem;

// What the run of a python call is, as the UI thread prepared it.
struct PythonCallPlan {
  std::string code;
  stdfs::path workspace;
  std::optional<windows::DeckCopy> deck;
  std::optional<sandbox::RunTarget> target;
  std::string deck_name;  // the deck's FullName, for putting a slide in
  // A new slide goes after this slide number; an edited slide is this slide id.
  std::optional<std::int32_t> insert_after;
  std::optional<std::int32_t> replaced_slide;
};

// A job whose answer is known before anything runs.
PythonCallJob answered_job(ToolReply reply) {
  auto [sender, receiver] = async::oneshot<ToolReply>();
  (void)std::move(sender).send(std::move(reply));
  return PythonCallJob{std::move(receiver), nullptr};
}

// The slide number a reference names in the active deck.
windows::DeckResult<std::int32_t> slide_number_of(const ToolState& state, const SlideRef& ref,
                                                  const DeckHost& deck) {
  if (ref.kind == SlideRef::Kind::number) return ref.value;
  if (ref.kind == SlideRef::Kind::current) return deck.current_slide_index();
  return deck.slide_index(follow_slide_aliases(state, ref.value, deck));
}

// The deck's copy, its name and the target the request asks for; the deck host's or the
// request's refusal.
std::expected<void, std::string> plan_deck_run(PythonCallPlan& plan, ToolState& state,
                                               const sandbox::Target& target,
                                               const DeckHost& deck) {
  if (std::holds_alternative<sandbox::NoDeck>(target)) return {};
  auto identity = deck.deck_identity();
  if (!identity) return std::unexpected(std::string("PowerPoint is not available"));
  plan.deck_name = identity->full_name;
  auto copy = deck.save_deck_copy();
  if (!copy) return std::unexpected(std::move(copy.error()));
  const stdfs::path copy_path = copy->path;
  plan.deck = std::move(*copy);
  if (const auto* fresh = std::get_if<sandbox::NewSlide>(&target)) {
    auto part = sandbox::deck_layout_part(copy_path, fresh->layout);
    if (!part) return std::unexpected("the deck has no layout " + fresh->layout);
    auto after = slide_number_of(state, fresh->after.value_or(SlideRef::current()), deck);
    if (!after) return std::unexpected(std::move(after.error()));
    plan.target = sandbox::RunTarget{"layout", *part};
    plan.insert_after = *after;
  } else if (const auto* existing = std::get_if<sandbox::ExistingSlide>(&target)) {
    auto number = slide_number_of(state, existing->slide, deck);
    if (!number) return std::unexpected(std::move(number.error()));
    auto slide_id = deck.slide_at_index(*number);
    if (!slide_id) return std::unexpected(std::move(slide_id.error()));
    plan.target = sandbox::RunTarget{"slide", *number};
    plan.replaced_slide = *slide_id;
  } else {
    auto number = deck.current_slide_index();
    if (!number) return std::unexpected(std::move(number.error()));
    plan.target = sandbox::RunTarget{"read", *number};
  }
  return {};
}

// The answer of a run that only read or computed: what it printed.
ToolReply printed_answer(const sandbox::RunOutput& run) {
  json::Value answer = json::Value::object();
  answer["printed"] = run.printed;
  return answer_text(json::write(answer));
}

std::vector<std::string> run_notes(const json::Value& result) {
  std::vector<std::string> notes;
  if (auto found = result.find("notes"); found != result.end() && found->is_array()) {
    for (const json::Value& note : *found) {
      if (note.is_string()) notes.push_back(note.get<std::string>());
    }
  }
  return notes;
}

// Puts the run's slide into the deck on the UI thread: a new slide after its slide, an edited
// one in place of the old (whose id then stands for the new one).
ToolReply put_slide_in(ToolState& state, const PythonCallPlan& plan, const sandbox::RunOutput& run,
                       const DeckHost& deck) {
  const auto changed = run.result.find("changed");
  json::Value answer = json::Value::object();
  if (changed != run.result.end() && changed->is_boolean() && !changed->get<bool>()) {
    answer["changed"] = false;
  } else {
    const std::string file = (run.job_folder / "slide.pptx").string();
    windows::DeckResult<std::int32_t> placed =
        plan.replaced_slide
            ? deck.replace_slide_from_file(plan.deck_name, file, *plan.replaced_slide)
            : deck.insert_slide_from_file(plan.deck_name, file, plan.insert_after.value_or(0));
    if (!placed) return refuse(std::move(placed.error()));
    if (plan.replaced_slide) state.slide_aliases[{plan.deck_name, *plan.replaced_slide}] = *placed;
    answer["changed"] = true;
    answer["slide"] = fmt::format("s{}", *placed);
  }
  answer["notes"] = run_notes(run.result);
  answer["printed"] = run.printed;
  return answer_text(json::write(answer));
}

}  // namespace

std::optional<PythonCallJob> start_python_job(ToolState& state, const json::Value& arguments,
                                              const DeckHost& deck) {
  if (!state.workspace) return std::nullopt;
  std::error_code error;
  stdfs::create_directories(*state.workspace, error);
  if (error) return answered_job(refuse(sandbox::workspace_error(error)));
  auto folder = sandbox::canonical_path(*state.workspace);
  if (!folder) return answered_job(refuse(std::move(folder.error())));
  auto args = read_arguments<Python>(arguments);
  if (!args) return answered_job(refuse(std::move(args.error())));
  auto request = sandbox::python_request(std::move(*args), *folder);
  if (!request) return answered_job(refuse(std::move(request.error())));

  auto plan = std::make_shared<PythonCallPlan>();
  plan->code = std::move(request->code);
  plan->workspace = *folder;
  if (auto planned = plan_deck_run(*plan, state, request->target, deck); !planned)
    return answered_job(refuse(std::move(planned.error())));

  // The run's output waits here for the UI thread when a slide is to be put in.
  auto output = std::make_shared<std::optional<sandbox::RunOutput>>();
  const bool puts_slide = plan->insert_after || plan->replaced_slide;
  auto [sender, receiver] = async::oneshot<ToolReply>();
  auto body = [plan, output, puts_slide, sender = std::move(sender)]() mutable {
    ::pthread_setname_np(::pthread_self(), "corvella-slide-");
    ToolReply reply = std::unexpected(std::string("the slide code runner stopped"));
    try {
      std::optional<stdfs::path> deck_file;
      if (plan->deck) deck_file = plan->deck->path;
      auto run = sandbox::run_python_code(deck_file, plan->target, plan->code,
                                          sandbox::ChatWorkspace{plan->workspace}, std::nullopt,
                                          std::nullopt);
      // The deck's copy is not needed past the run.
      plan->deck.reset();
      if (!run) {
        reply = std::unexpected(std::move(run.error()));
      } else if (puts_slide) {
        *output = std::move(*run);
        reply = std::vector<ContentItem>{};
      } else {
        reply = printed_answer(*run);
        std::error_code ignored;
        stdfs::remove_all(run->job_folder, ignored);
      }
    } catch (const std::exception& failure) {
      reply = std::unexpected(fmt::format("the slide code runner stopped: {}", failure.what()));
    }
    (void)std::move(sender).send(std::move(reply));
    wake_pane_now();
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& failure) {
    return answered_job(refuse(failure.what()));
  }
  PythonCallJob job{std::move(receiver), nullptr};
  if (puts_slide) {
    job.finish = [plan, output](ToolState& state, const DeckHost& deck,
                                ToolReply reply) -> ToolReply {
      if (!reply || !*output) return reply;
      ToolReply placed = put_slide_in(state, *plan, **output, deck);
      std::error_code ignored;
      stdfs::remove_all((*output)->job_folder, ignored);
      output->reset();
      return placed;
    };
  }
  return job;
}

ToolReply chat_tool_call_step(ToolState& state, std::string_view name, const json::Value& arguments,
                              const DeckHost& deck) {
  if (gantry_tools::serve::file_tool_named(name)) {
    // Kept while the call runs, whatever the state's holder does meanwhile.
    if (const std::shared_ptr<ChatFileTools> tools = chat_file_tools(state))
      return run_file_tool(*tools, name, arguments);
  }
  if (name == "python") {
    if (auto job = start_python_job(state, arguments, deck)) {
      std::optional<ToolReply> reply = job->result.wait();
      ToolReply answer =
          reply ? std::move(*reply)
                : ToolReply(std::unexpected(std::string("the slide code runner stopped")));
      return job->finish ? job->finish(state, deck, std::move(answer)) : answer;
    }
  }
  return refuse(fmt::format("{} isn't available yet", name));
}

std::optional<async::OneshotReceiver<ToolReply>> start_file_tool_job(ToolState& state,
                                                                     std::string_view name,
                                                                     const json::Value& arguments) {
  if (!gantry_tools::serve::file_tool_named(name)) return std::nullopt;
  std::shared_ptr<ChatFileTools> tools = chat_file_tools(state);
  if (!tools) return std::nullopt;
  auto [sender, receiver] = async::oneshot<ToolReply>();
  auto body = [tools = std::move(tools), name = std::string(name), arguments,
               sender = std::move(sender)]() mutable {
    ::pthread_setname_np(::pthread_self(), "corvella-files");
    ToolReply reply = std::unexpected(std::string("the file tool stopped unexpectedly"));
    try {
      reply = run_file_tool(*tools, name, arguments);
    } catch (const std::exception& error) {
      reply = std::unexpected(fmt::format("the file tool stopped unexpectedly: {}", error.what()));
    }
    // An outcome whose receiver is gone is dropped.
    (void)std::move(sender).send(std::move(reply));
    wake_pane_now();
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    auto [failed, failed_receiver] = async::oneshot<ToolReply>();
    (void)std::move(failed).send(ToolReply(std::unexpected(std::string(error.what()))));
    return std::move(failed_receiver);
  }
  return std::move(receiver);
}

std::pair<std::uint32_t, std::uint32_t> png_size(std::span<const std::uint8_t> png) {
  auto big_endian = [&](std::size_t at) -> std::uint32_t {
    if (png.size() < at + 4) return 0;
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
  };
  return {big_endian(16), big_endian(20)};
}

std::string tool_member_answer(std::string_view name, std::string_view arguments_text,
                               const DeckHost& deck) {
  deck.deck_log(fmt::format("Tool {} {}", name, arguments_text));
  auto error = [](std::string_view text) { return fmt::format("error: {}", text); };
  if (name == "slide_image") {
    auto shown = deck.current_slide_index();
    if (!shown) return error(shown.error());
    auto slide_id = deck.slide_at_index(*shown);
    if (!slide_id) return error(slide_id.error());
    auto png = deck.slide_picture(*slide_id, slide_picture_width);
    if (!png) return error(png.error());
    const auto [width, height] = png_size(*png);
    return fmt::format("png {}x{} {} bytes", width, height, png->size());
  }
  // Repeated members stay for the decoders to refuse by name.
  auto arguments = json::parse(arguments_text, {.duplicates = json::Duplicates::keep_all});
  if (!arguments) return error("the arguments aren't JSON: " + arguments.error().text());
  auto chat = borrow_chat_state();
  if (!chat) return error(still_busy_text);
  auto answer = run_tool_call_entry(chat->tools(), name, *arguments, deck);
  if (!answer) return error(answer.error());
  return std::move(*answer);
}

ChatToolCall tool_call_record(ChatSession& chat, std::string_view name,
                              const json::Value& arguments, const DeckHost& deck) {
  const std::uint32_t number = ++chat.tool_line_counter;
  std::optional<std::uint32_t> slide;
  if (name == "get_slide" || name == "check_slide" || name == "insert_icon" || name == "python") {
    slide = call_slide_number(chat, arguments, deck);
  }
  return new_chat_tool_call(number, name, arguments, slide);
}

}  // namespace corvella::agent
