// Questions to the user: the request a question carries and the answer by typed text.
#include "gantry/harness/ask/ask.h"

#include <memory>
#include <utility>

#include "gantry/ecs/stage/schedule.h"

namespace gantry_harness::ask {

namespace stage = gantry_ecs::stage;
namespace serve = gantry_core::serve;
using gantry_core::completion::message::AuthorKind;

// Empty choices and an absent text leave their keys out, so an answer with neither becomes `{}`. A
// text that is present but empty is still written, as `"text": ""`.
json::Value answer_value(const AskAnswer& answer) {
  json::Value value = json::Value::object();
  if (!answer.choices.empty()) value["choices"] = answer.choices;
  if (answer.text) value["text"] = *answer.text;
  return value;
}

// Title, body, choices and `free_text` are written in every request, with no choices as `[]`. The
// other keys appear just when set, so a reader must take a missing `multiline`, `inline`,
// `multiple` or `checked` as false.
json::Value ask_request_value(const Ask& ask) {
  json::Value value = json::Value::object();
  value["title"] = ask.title;
  value["body"] = ask.body;
  json::Value choices = json::Value::array();
  for (const Choice& choice : ask.choices) {
    json::Value one = json::Value::object();
    one["id"] = choice.id;
    one["label"] = choice.label;
    if (choice.checked) one["checked"] = true;
    if (choice.more) one["more"] = *choice.more;
    choices.push_back(std::move(one));
  }
  value["choices"] = std::move(choices);
  value["free_text"] = ask.free_text;
  if (ask.initial) value["initial"] = *ask.initial;
  if (ask.multiline) value["multiline"] = true;
  if (ask.inline_) value["inline"] = true;
  if (ask.multiple) value["multiple"] = true;
  return value;
}

namespace {

// As an `Ask` is added: the question's request, queued on the world's own queue.
void queue_request(ecs::DeferredWorld& world, ecs::HookContext context) {
  const Ask* ask = world.get<Ask>(context.entity);
  if (!ask) return;
  // Built on the first request and shared by the later ones, so the name is not allocated again
  // per question.
  static const auto name = std::make_shared<const std::string>(ask_request_name);
  // The request holds a copy of the question as it is now; later edits to the `Ask` do not reach
  // it.
  stage::EffectRequest request{
      serve::ServedRequest{serve::ServedRequest::Custom{ask_request_value(*ask), name}}, nullptr};
  // The hook runs while the world is being changed, so the insert is queued and applied
  // afterwards; by then the entity may be gone, hence `try_insert`.
  world.commands().entity(context.entity).try_insert(std::move(request));
}

}  // namespace

// Pairs each undecided typed message with the open question of the same agent that has the lowest
// effect id, then decides both. With questions 7 and 4 open, the first message answers 4 and a
// second one in the same pass answers 7.
void answer_with_text(commands::GateMessages messages, OpenQuestions questions) {
  for (auto [message, effect, incoming, for_agent, decision] : messages) {
    (void)message;
    (void)effect;
    if (incoming.author.kind.kind != AuthorKind::Kind::user) continue;
    // A slash line is a command even while a question is open, so it does not become an answer.
    if (commands::command_line(incoming)) continue;
    if (decision.read().is_decided()) continue;

    std::optional<ecs::Entity> question;
    std::uint64_t lowest = 0;
    for (auto [entity, ask, question_for, question_effect, question_decision] : questions) {
      if (!ask.free_text || ask.inline_ || question_for.agent != for_agent.agent) continue;
      // Decisions are written directly, so a question answered by an earlier message of this loop
      // is already passed over here.
      if (question_decision.read().is_decided()) continue;
      // `lowest` means something just once `question` is set, so the first match is taken whatever
      // its id, 0 included.
      if (!question || question_effect.id < lowest) {
        question = entity;
        lowest = question_effect.id;
      }
    }
    // With no question waiting, the message stays undecided and is left to the systems that
    // follow.
    if (!question) continue;

    auto row = questions.get(*question);
    if (!row) continue;
    AskAnswer answer;
    answer.text = std::string(incoming.text());
    // Index 4 is the decision's place in the `OpenQuestions` row, so a reordered query must change
    // it too. The question gets the typed text as its value; the message is then decided as well,
    // so that it does not also count as undecided input.
    std::get<4>(*row)->decide(stage::Outcome::value(answer_value(answer)), std::nullopt);
    decision->decide(stage::Outcome::text(std::string(answer_reason)),
                     std::string(commands::harness_decider));
  }
}

void register_ask(ecs::App& app) {
  app.component<Ask>().on_add(&queue_request);
  app.register_type<Ask>();
  app.register_type<Choice>();
  app.register_type<Answerer>();
}

// `ensure_command_systems` does its work once per world, so this plugin may be added with or
// without `CommandPlugin`, before or after it.
void AskPlugin::build(ecs::App& app) {
  register_ask(app);
  // Typed commands are taken before typed answers.
  commands::ensure_command_systems(app);
  app.configure_sets(
      stage::AgentPass{},
      ecs::set(AskSystems{}).in_set(stage::Stage::Gate).after(commands::CommandSystems{}));
  app.add_systems(stage::AgentPass{},
                  ECS_SYSTEM(gantry_harness::ask::answer_with_text).in_set(AskSystems{}));
}

}  // namespace gantry_harness::ask

void ecs::Reflect<gantry_harness::ask::Choice>::describe(
    TypeBuilder<gantry_harness::ask::Choice>& type) {
  using gantry_harness::ask::Choice;
  type.doc("one answer a question offers")
      .field("id", &Choice::id, "what the answer records when it is picked")
      .field("label", &Choice::label, "what it shows")
      .field("more", &Choice::more, "more about it, shown when the user asks for it")
      .field("checked", &Choice::checked, "ticked at first, where several may be picked")
      .default_value();
}

void ecs::Reflect<gantry_harness::ask::Ask>::describe(TypeBuilder<gantry_harness::ask::Ask>& type) {
  using gantry_harness::ask::Ask;
  // `inline` is a C++ keyword, which is why the member is `inline_` while its reflected name
  // matches the request's key.
  type.doc("a question to the user about the agent its entity works for")
      .field("title", &Ask::title, "the question in a few words")
      .field("body", &Ask::body, "more about the question; may be empty")
      .field("choices", &Ask::choices, "the answers offered, in the order shown")
      .field("initial", &Ask::initial, "the text a typed answer starts with")
      .field("free_text", &Ask::free_text, "the user may type an answer, alone or as a note")
      .field("multiline", &Ask::multiline, "a typed answer may span several lines")
      .field("inline", &Ask::inline_, "typed text never answers it; it goes to the agent")
      .field("multiple", &Ask::multiple, "several choices may be picked")
      .component()
      .default_value();
}

void ecs::Reflect<gantry_harness::ask::Answerer>::describe(
    TypeBuilder<gantry_harness::ask::Answerer>& type) {
  type.doc("on an entity of a front that answers questions for the user")
      .element(&gantry_harness::ask::Answerer::value, "the front's own value")
      .component()
      .default_value();
}
