/*
 * Runs the chat's tool calls against the open presentation and turns each outcome into reply
 * content or a refusal text. run_tool_call picks the handler by tool name; a handler reads its
 * arguments first, then resolves what they point at, then asks the DeckHost. add_shape and
 * edit_shapes change the deck first, have the result judged on a saved copy, and undo the change
 * when it is refused or can't be judged. ToolState carries what outlasts a single step: the last
 * slide picture, which reads may reuse, and the touched shapes, which run_tool_call_entry clears
 * after a call. tool_member_answer is the text-in, text-out way in, and borrows the chat's state
 * before it runs a tool.
 */
#include "agent/chat/dispatcher.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "agent/chat/arguments.h"
#include "agent/chat/python_result.h"
#include "agent/chat/references.h"
#include "agent/chat/shape_refs.h"
#include "agent/chat/tool_call_step.h"
#include "agent/icons/search.h"
#include "agent/tools/arrange_commands.h"
#include "agent/tools/files/run_file_tool.h"
#include "agent/tools/shape_edits.h"
#include "agent/tools/slide_answer.h"
#include "agent/tools/snapshot.h"
#include "agent/tools/template_facts.h"
#include "json/utf8.h"
#include "template/brief.h"

namespace corvella::agent {
namespace {

using windows::DeckHost;

// Builds the reply for a plain text answer: a content list holding one TextItem. The item is made
// in place inside the variant, so the string is moved all the way in.
ToolReply answer_text(std::string text) {
  std::vector<ContentItem> content;
  content.emplace_back(std::in_place_type<TextItem>, std::move(text));
  return content;
}

// The failure side of ToolReply. Handlers pass on the error text of a failed step through here, so
// that text becomes the tool's answer.
ToolReply refuse(std::string text) {
  return std::unexpected(std::move(text));
}

// Answers with the slide's facts as JSON and, where one can be had, its picture. Bad arguments, an
// unresolved slide or unreadable facts refuse the call; a missing template or picture does not,
// and the answer then goes out with less in it.
ToolReply get_slide(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<SlideArgs>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto slide_id = resolve_slide_ref(state, args->slide, deck);
  if (!slide_id) return refuse(std::move(slide_id.error()));
  auto facts = deck.read_slide_facts(*slide_id);
  if (!facts) return refuse(std::move(facts.error()));
  // Both tests are needed: the optional may be empty, and the shared index inside it may be null.
  // The matching has to come before the facts are written out, since it works on the facts
  // themselves.
  if (const std::optional<templates::SharedTemplateIndex> deck_template =
          call_template(state, deck);
      deck_template && *deck_template) {
    match_layout_placeholders(*facts, (*deck_template)->masters);
  }
  // The written facts do double duty: they are the answer's text and also part of the key that
  // decides whether the kept picture still shows this slide.
  std::string text = json::write(get_slide_result(*facts));
  const std::optional<windows::SavedDeckMark> mark = deck.saved_deck_mark();
  std::optional<std::vector<std::uint8_t>> picture;
  // The kept picture is reused only when the deck's mark, the slide id and the facts text all
  // agree. With a kept picture of slide 256, a call for slide 257 fails the id test and draws
  // anew; so does a call for 256 once its facts read differently. With no mark the test fails as
  // well.
  if (const auto& last = state.last_slide_picture;
      last && mark && last->deck == *mark && last->slide_id == *slide_id && last->facts == text) {
    picture = last->png;  // the slide is as it was pictured
  } else if (auto png = deck.slide_picture(*slide_id, slide_picture_width)) {
    picture = std::move(*png);
    // Kept only with a mark: without one the deck may change unseen.
    if (mark) {
      // Text and picture are copied here, not moved, because both are still needed for the reply
      // below.
      state.last_slide_picture = ToolState::SlidePicture{*mark, *slide_id, text, *picture};
    } else {
      state.last_slide_picture.reset();
    }
  } else {
    // A failed drawing drops the older picture too and is noted, while the call still succeeds
    // with the facts alone.
    state.last_slide_picture.reset();
    note_no_slide_picture(png.error());
  }
  return tool_result_with_picture(std::move(text), picture);
}

// Describes the selected shapes as a JSON array, which is empty when nothing is selected. The
// slide id is a best effort: if the current slide or its id can't be told, the snapshots are still
// made, with false telling slide_snapshot that the 0 passed beside it is no real id.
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

// Gives the brief of one named layout. Unlike get_slide, which goes on without a template, this
// refuses when there is none, since the whole answer comes from it.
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

// Lists where the slide departs from its template as a JSON array. No findings gives a plain
// sentence instead of an empty array, so a reader of the answer must expect either form.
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

// Slide by slide (its id), the slide's number and the reasons its drawing does not fit, as the
// judge found them.
using UnfitSlides = std::map<std::int32_t, std::pair<std::int32_t, json::Value>>;

// What the judge of a slide's drawing found: the refusal (none where it fits), its notes, and
// the reasons, for the judge of the slide before the change.
struct DrawingJudgement {
  std::optional<std::string> refused;
  std::vector<std::string> notes;
  // Starts as an empty array so that a judge's result without reasons still hands an array on to
  // the second judging.
  json::Value reasons = json::Value::array();
};

// The runner's judge ("judge" of the job: the slide's number, the shapes drawn, the tool, and
// for the slide before an edit the reasons `found` after it) on a copy of the deck.
std::expected<DrawingJudgement, std::string> judge_slide_drawing(
    const windows::DeckCopy& copy, std::int32_t number, const std::vector<std::int32_t>& drawn,
    std::string_view drawer, const std::optional<json::Value>& found = std::nullopt) {
  // For shapes 7 and 9 on slide 3 edited by edit_shapes, the job reads slide 3, drawn [7, 9],
  // drawer edit_shapes. The found member is added only for the judging of the deck before the
  // edit, so its presence tells the two judgings apart.
  json::Value judge = json::Value::object();
  judge["slide"] = number;
  judge["drawn"] = json::Value::array();
  for (const std::int32_t id : drawn)
    judge["drawn"].push_back(id);
  judge["drawer"] = std::string(drawer);
  if (found) judge["found"] = *found;
  auto run = judge_tools_drawing(copy.path, std::move(judge));
  if (!run) return std::unexpected(std::move(run.error()));
  DrawingJudgement judgement;
  const json::Value& result = run->judged;
  // Members are taken only if they have the expected type. Callers read an empty refused as a
  // drawing that fits, so a result without a refusal string counts as a fit.
  if (result.is_object()) {
    if (auto refused = result.find("refused"); refused != result.end() && refused->is_string())
      judgement.refused = refused->get<std::string>();
    if (auto reasons = result.find("reasons"); reasons != result.end() && reasons->is_array())
      judgement.reasons = *reasons;
  }
  // The notes come from the run itself, not from the judged JSON, and are kept whether or not
  // there is a refusal.
  judgement.notes = std::move(run->notes);
  return judgement;
}

// The slides' drawings the tool changed (shape ids by slide id), judged by the slide code
// runner's rule as the deck now draws them: their notes where they fit; where one does not, the
// refusal text, or with `unfit` its slides' reasons there.
std::expected<std::vector<std::string>, std::string> judge_drawn_shapes(
    const DeckHost& deck, const std::map<std::int32_t, std::vector<std::int32_t>>& drawn,
    std::string_view drawer, UnfitSlides* unfit = nullptr) {
  // One copy, saved after the change, serves all the slides in drawn. Calling this before the deck
  // is changed would judge the old drawing.
  auto copy = deck.save_deck_copy();
  if (!copy) return std::unexpected(std::move(copy.error()));
  std::vector<std::string> notes;
  for (const auto& [slide_id, ids] : drawn) {
    auto number = deck.slide_index(slide_id);
    if (!number) return std::unexpected(std::move(number.error()));
    auto judged = judge_slide_drawing(*copy, *number, ids, drawer);
    if (!judged) return std::unexpected(std::move(judged.error()));
    if (judged->refused) {
      // Without unfit, the first misfit ends the judging and its refusal comes back as the error.
      // With unfit, a misfit is recorded and the loop goes on, so an error then means only that
      // the judging itself failed. The notes of a misfit slide are left out in both cases.
      if (unfit == nullptr) return std::unexpected(std::move(*judged->refused));
      unfit->insert_or_assign(slide_id, std::pair{*number, std::move(judged->reasons)});
      continue;
    }
    for (std::string& note : judged->notes)
      notes.push_back(std::move(note));
  }
  return notes;
}

// The refusal of a tool's change that is not kept, the change taken back (its one undo entry)
// or, where it can't be, the refusal saying so.
std::string refused_and_taken_back(std::string refused, const DeckHost& deck) {
  // Undoes just the latest entry, so it must run before anything else changes the deck after the
  // refused change. If the undo fails, the text tells the chat that the change is still on the
  // slide, because the next call has to reckon with it.
  if (auto undone = deck.undo_last_change(); !undone) {
    deck.deck_log(
        fmt::format("chat: a refused change could not be taken back: {}", undone.error()));
    return fmt::format("{} The change could not be taken back, so it stays on the slide: {}",
                       refused, undone.error());
  }
  return refused;
}

// Inserts the shape, judges it in place, and only then reports it. The arguments and the shape's
// spec are checked before the deck is touched, so those refusals leave nothing to undo.
ToolReply add_shape(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<AddShape>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto new_shape = new_shape_spec(*args);
  if (!new_shape) return refuse(std::move(new_shape.error()));
  auto slide_id = resolve_slide_ref(state, args->slide, deck);
  if (!slide_id) return refuse(std::move(slide_id.error()));
  auto shape = deck.insert_new_shapes(*slide_id, *new_shape);
  if (!shape) return refuse(std::move(shape.error()));
  // Judged as the deck draws it; refused (or not judged), it is taken back.
  auto judged = judge_drawn_shapes(deck, {{*slide_id, {shape->id}}}, "add_shape");
  if (!judged) return refuse(refused_and_taken_back(std::move(judged.error()), deck));
  // Recorded only once the judge has passed the shape; a shape that was taken back must not count
  // as touched.
  state.touched_shapes.emplace_back(*slide_id, shape->id);
  json::Value answer = slide_snapshot(*shape, true, *slide_id);
  // The notes member appears only when there are notes, so its absence means the judge had nothing
  // to add.
  if (!judged->empty() && answer.is_object()) {
    answer["notes"] = json::Value::array();
    for (const std::string& note : *judged)
      answer["notes"].push_back(note);
  }
  return answer_text(json::write(answer));
}

// The refusal of an edit whose drawing does not fit, where a reason it brings was not there
// before it (each slide's misfits judged again on the copy saved before the edit); none where
// every reason was.
std::expected<std::optional<std::string>, std::string> unfit_edit_refusal(
    const windows::DeckCopy& before, const std::map<std::int32_t, std::vector<std::int32_t>>& drawn,
    UnfitSlides unfit) {
  // Stops at the first slide, in order of slide id, whose old drawing gets a refusal. The keys of
  // unfit come from drawn, so drawn.at finds each of them. Suppose slide 256 doesn't fit after the
  // edit: its reasons go back as found with the older copy, and if no refusal returns, the misfit
  // was there already and the edit may stay.
  for (auto& [slide_id, found] : unfit) {
    auto judged = judge_slide_drawing(before, found.first, drawn.at(slide_id), "edit_shapes",
                                      std::move(found.second));
    if (!judged) return std::unexpected(std::move(judged.error()));
    if (judged->refused) return std::move(judged->refused);
  }
  return std::nullopt;
}

constexpr std::string_view nothing_to_change_text =
    "give something to change: text, left, top, width, height, fill, outline, text_color, "
    "font_size, bold, bullets or delete";

// Applies one look, or a deletion, to all the shapes named. The order matters: check the
// arguments, save the deck as it was, edit, judge the result, and for slides that don't fit
// compare with the saved copy. A refusal at any point after the edit goes through
// refused_and_taken_back.
ToolReply edit_shapes(ToolState& state, const json::Value& arguments, const DeckHost& deck) {
  auto args = read_arguments<EditShapes>(arguments);
  if (!args) return refuse(std::move(args.error()));
  auto refs = parse_shape_ref_list(args->shapes);
  if (!refs) return refuse(std::move(refs.error()));
  auto look = validate_shape_edits(args->left, args->top, args->width, args->height, args->look);
  if (!look) return refuse(std::move(look.error()));
  // A deletion needs no look, so only a call that neither deletes nor changes anything is refused
  // here.
  if (!args->delete_shapes && look_changes_nothing(*look)) {
    return refuse(std::string(nothing_to_change_text));
  }
  std::vector<windows::ShapeEdit> edits;
  edits.reserve(refs->size());
  // Slide ids are passed through follow_slide_aliases before they are used, so the grouping below,
  // the edit and the touched shapes all work with the same ids.
  for (const ShapeRef& ref : *refs) {
    edits.push_back(windows::ShapeEdit{follow_slide_aliases(state, ref.slide_id, deck),
                                       ref.shape_id, args->delete_shapes, *look});
  }
  // What the edit draws is judged as the deck then draws it; a deletion draws nothing.
  std::map<std::int32_t, std::vector<std::int32_t>> drawn;
  // Groups shapes by slide: edits of shapes 4 and 5 on slide 256 and shape 9 on slide 257 give
  // {256: [4, 5], 257: [9]}. The delete flag is one for the whole call, so the map holds the
  // shapes of all the edits or stays empty.
  for (const windows::ShapeEdit& edit : edits) {
    if (!edit.delete_shape) drawn[edit.slide_id].push_back(edit.shape_id);
  }
  // Must be saved before the edit, as the comparison needs the old drawing. It stays empty for a
  // deletion, which also skips the judging below.
  std::optional<windows::DeckCopy> before;
  if (!drawn.empty()) {
    auto copy = deck.save_deck_copy();
    if (!copy) return refuse(std::move(copy.error()));
    before = std::move(*copy);
  }
  auto left_out = deck.replace_slide_shapes(edits);
  if (!left_out) return refuse(std::move(left_out.error()));
  std::vector<std::string> notes;
  if (before) {
    UnfitSlides unfit;
    auto judged = judge_drawn_shapes(deck, drawn, "edit_shapes", &unfit);
    if (!judged) return refuse(refused_and_taken_back(std::move(judged.error()), deck));
    // Misfits alone don't refuse the edit; the judging of the old copy decides. A failure to judge
    // that copy does refuse it, since nobody could then tell whether the edit brought the misfit.
    if (!unfit.empty()) {
      auto refused = unfit_edit_refusal(*before, drawn, std::move(unfit));
      if (!refused) return refuse(refused_and_taken_back(std::move(refused.error()), deck));
      if (*refused) return refuse(refused_and_taken_back(std::move(**refused), deck));
    }
    notes = std::move(*judged);
  }
  // Reached only by edits that are kept; deletions are passed on here as well.
  add_edited_shapes(state.touched_shapes, edits);
  // Shapes the deck left out don't fail the call. They are named in the answer: two entries a and
  // b read as Done, except: a; b, with the judge's notes following if there are any.
  std::string answer = left_out->empty()
                           ? std::string("Done.")
                           : fmt::format("Done, except: {}", fmt::join(*left_out, "; "));
  if (!notes.empty()) answer += fmt::format(" Notes: {}", fmt::join(notes, "; "));
  return answer_text(std::move(answer));
}

// Selects the named shapes on their slide and runs one command on them. The first ref sets the
// slide, and refs that lead to another slide refuse the call before anything is selected.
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
  // Uses the ids the run reports, not the ones asked for, for both the touched shapes and the
  // selected list in the answer.
  add_touched_shapes(state.touched_shapes, slide_id, run->ids);
  json::Value answer = json::Value::object();
  answer["notice"] = optional_text_value(run->message);
  answer["selected"] = shape_ref_texts(slide_id, run->ids);
  return answer_text(json::write(answer));
}

// The number of the slide a call's `slide` member names, when the deck host can tell it.
std::optional<std::uint32_t> call_slide_number(const ChatSession& chat,
                                               const json::Value& arguments, const DeckHost& deck) {
  // A missing slide member, or arguments that aren't an object, reach parse_slide_ref as null.
  json::Value slide = nullptr;
  if (arguments.is_object()) {
    if (auto member = arguments.find("slide"); member != arguments.end()) slide = *member;
  }
  auto ref = parse_slide_ref(slide);
  if (!ref) return std::nullopt;
  // Starts as an error so that the number counts as unknown unless one of the cases sets it.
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
  // The sign is tested before the cast: -1 would otherwise turn into 4294967295.
  if (!number || *number < 0) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

// A long tool call carried out to its end on the UI thread: the file tools on the chat's
// workspace in place, python and insert_icon on their own thread, waited for.
ToolReply run_long_tool_call(ToolState& state, std::string_view name, const json::Value& arguments,
                             const DeckHost& deck) {
  if (gantry_tools::serve::file_tool_named(name)) {
    // Kept while the call runs, whatever the state's holder does meanwhile.
    const std::shared_ptr<ChatFileTools> tools = chat_file_tools(state);
    if (!tools) return refuse("the file tools: no chat is open");
    return run_file_tool(*tools, name, arguments);
  }
  auto call = chat_tool_call_step(state, name, arguments, deck);
  if (!call) return refuse(std::move(call.error()));
  // Blocks until the other thread is done. An empty outcome means no result came, so there is
  // nothing to apply and the call is refused.
  std::optional<PythonOutcome> outcome = call->outcome.wait();
  if (!outcome) return refuse("the slide code runner stopped");
  // Python's outcome is applied back here on the calling thread, using the request and deck kept
  // from when the step was started.
  return apply_python_result(state, call->request, call->deck, std::move(*outcome), deck);
}

}  // namespace

// The one host for the whole program, built on the first call and kept until exit, so the returned
// reference can be held on to.
const windows::DeckHost& bridge_deck_host() {
  static const windows::BridgeDeckHost host;
  return host;
}

// Drops the kept picture unless the tool is a listed read or a file tool. The list names what may
// keep the picture, so a new tool drops it until added here; add a name only if that tool leaves
// the slides as they are.
void forget_slide_picture_for(ToolState& state, std::string_view name) {
  static constexpr std::string_view reads[] = {"get_slide", "get_selection", "get_layout",
                                               "check_slide", "search_icons"};
  if (std::ranges::find(reads, name) != std::end(reads) ||
      gantry_tools::serve::file_tool_named(name))
    return;
  state.last_slide_picture.reset();
}

ToolReply run_tool_call(ToolState& state, std::string_view name, const json::Value& arguments,
                        const DeckHost& deck) {
  // Comes before the dispatch, so the picture is gone even if the tool then fails halfway, and no
  // handler has to remember to drop it.
  forget_slide_picture_for(state, name);
  if (name == "get_slide") return get_slide(state, arguments, deck);
  if (name == "get_selection") return get_selection(deck);
  if (name == "get_layout") return get_layout(state, arguments, deck);
  if (name == "check_slide") return check_slide(state, arguments, deck);
  if (name == "search_icons") return search_icons(arguments);
  if (name == "add_shape") return add_shape(state, arguments, deck);
  if (name == "edit_shapes") return edit_shapes(state, arguments, deck);
  if (name == "arrange") return arrange(state, arguments, deck);
  // Tested after the short tools by name; a name that matches nothing ends in the refusal below.
  if (is_long_tool(name)) return run_long_tool_call(state, name, arguments, deck);
  return refuse(fmt::format("no tool named {}", name));
}

// Limits the length of a reply. An error is put through the cut as it is, while text items are
// measured first and other kinds of item pass unchanged.
ToolReply bounded_tool_reply(ToolReply reply) {
  if (!reply)
    return std::unexpected(json::utf8::cut_to_characters(reply.error(), tool_answer_characters));
  for (ContentItem& item : *reply) {
    // size() counts bytes, and UTF-8 text never has more characters than bytes, so text within the
    // limit by bytes is within it by characters and needs no cut.
    if (auto* text = std::get_if<TextItem>(&item);
        text && text->text.size() > tool_answer_characters)
      text->text = json::utf8::cut_to_characters(text->text, tool_answer_characters);
  }
  return reply;
}

std::expected<std::string, std::string> run_tool_call_entry(ToolState& state, std::string_view name,
                                                            const json::Value& arguments,
                                                            const DeckHost& deck) {
  ToolReply reply = bounded_tool_reply(run_tool_call(state, name, arguments, deck));
  // Cleared before the reply is checked, so a failed call leaves no touched shapes behind for the
  // next one either.
  state.touched_shapes.clear();
  if (!reply) return std::unexpected(std::move(reply.error()));
  return join_text_items(*reply);
}

// Reads width and height from a PNG's header: after the 8-byte signature and the 8 bytes of chunk
// length and type, IHDR starts with the width at byte 16 and the height at byte 20. Both are
// big-endian, so 00 00 05 00 gives 1280. A field that runs past the data reads as 0; nothing
// checks that the bytes are a PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(std::span<const std::uint8_t> png) {
  auto big_endian = [&](std::size_t at) -> std::uint32_t {
    if (png.size() < at + 4) return 0;
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
  };
  return {big_endian(16), big_endian(20)};
}

// Answers in one string, with failures marked by a leading "error: ", since the caller gets no
// separate error value.
std::string tool_member_answer(std::string_view name, std::string_view arguments_text,
                               const DeckHost& deck) {
  deck.deck_log(fmt::format("Tool {} {}", name, arguments_text));
  auto error = [](std::string_view text) { return fmt::format("error: {}", text); };
  // Answered before the arguments are parsed and without borrowing the chat's state, so it works
  // while a chat is busy and ignores its arguments. It reports the picture's size, not the
  // picture.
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
  // The borrowed state is held until this function returns, which covers the whole tool run. If it
  // can't be had, the call is turned away rather than made to wait.
  auto chat = borrow_chat_state();
  if (!chat) return error(still_busy_text);
  auto answer = run_tool_call_entry(chat->tools(), name, *arguments, deck);
  if (!answer) return error(answer.error());
  return std::move(*answer);
}

// Makes the record of a call for the chat and uses up a line number: a counter at 4 becomes 5, and
// 5 is this call's number. The slide is looked up only for the four tools named below and stays
// empty for others, or when it can't be told.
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
