/*
 * Offers the editor a model list and a reasoning list, and carries out its requests to change
 * either. A change takes two steps: take_config_option checks the request, triggers the switch and
 * leaves a Changing resource with the target and the request, and a later run of changed compares
 * the agent's state with that target and answers. The lists are rebuilt from the agent's state
 * each time, while session.sent_options holds the last one told, so an equal list is not sent
 * again. With no change waiting, changed announces changes that came about in other ways.
 */
#include "gantry/acp/session/options.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/core/catalog/option_answers.h"

namespace gantry_acp::session::options {

namespace catalog = gantry_core::catalog;
using gantry_core::completion::Reasoning;
using gantry_core::completion::ReasoningChoice;
using gantry_ecs::model::ModelChoice;
using gantry_ecs::model::ReasoningSetting;

namespace {

constexpr int invalid_params = -32602;

std::string reference_of(const catalog::ModelSpec& spec) {
  return fmt::format("{}/{}", spec.provider.id(), spec.id);
}

// The value is the full reference and the name shows the provider beside the model: "acme/m1" with
// display name "M One" becomes "M One (acme)". The cut is at the first slash, so a model id with
// slashes of its own does not spill into the provider's name.
protocol::SessionConfigSelectOption model_choice(const catalog::ModelSpec& spec) {
  std::string value = reference_of(spec);
  const std::size_t slash = value.find('/');
  std::string name = slash == std::string::npos
                         ? spec.display_name
                         : fmt::format("{} ({})", spec.display_name, value.substr(0, slash));
  return {std::move(value), std::move(name), std::nullopt, std::nullopt};
}

// This affects just the label, such as "high (8192 tokens)"; the value the editor sends back is
// the plain choice name.
std::string choice_name(const ReasoningChoice& choice) {
  if (choice.setting && choice.setting->kind() == Reasoning::Kind::budget) {
    return fmt::format("{} ({} tokens)", choice.name, choice.setting->tokens());
  }
  return choice.name;
}

protocol::SessionConfigOption select_option(std::string id, std::string name, std::string category,
                                            std::string current,
                                            std::vector<protocol::SessionConfigSelectOption> list) {
  protocol::SessionConfigOption option;
  option.id = std::move(id);
  option.name = std::move(name);
  option.category = std::move(category);
  option.kind = protocol::SessionConfigSelect{std::move(current), std::move(list)};
  return option;
}

// Turns a failed lookup into null, for callers that have no use for the reason. take_config_option
// looks models up directly because it passes the error's text on.
std::shared_ptr<const catalog::ModelSpec> find_model(const gantry_ecs::model::Models& models,
                                                     std::string_view reference) {
  auto found = gantry_ecs::model::look_up(models, reference);
  return found ? *found : nullptr;
}

void refuse(rpc::Responder& responder, std::string text) {
  responder.fail(rpc::Error{invalid_params, std::move(text), nullptr});
}

std::string joined(const std::vector<ReasoningChoice>& choices) {
  std::string out;
  for (const ReasoningChoice& choice : choices) {
    if (!out.empty()) out += ", ";
    out += choice.name;
  }
  return out;
}

}  // namespace

// No value has two meanings: the chosen model can be found and stays, or there is nothing to put
// in its place. Otherwise it is the first connectable model that has a spec, which is also the one
// build_config_options shows as current.
std::optional<std::string> model_in_place(const gantry_ecs::model::Models& models,
                                          const ModelChoice* choice) {
  if (choice && find_model(models, choice->reference)) return std::nullopt;
  for (const catalog::Entry& offered : catalog::list_connectable(models.registry)) {
    if (offered.spec) return reference_of(*offered.spec);
  }
  return std::nullopt;
}

std::vector<protocol::SessionConfigOption> build_config_options(
    const gantry_ecs::model::Models* models, const ModelChoice* choice,
    const ReasoningSetting* setting) {
  if (!models) return {};
  std::vector<std::shared_ptr<const catalog::ModelSpec>> entries;
  if (choice) {
    // The agent's model goes first, even if it is not among the connectable ones, because the
    // front entry is taken as the current model below. If it cannot be found, the first offered
    // model takes that place.
    if (auto chosen = find_model(*models, choice->reference)) entries.push_back(std::move(chosen));
  }
  for (const catalog::Entry& offered : catalog::list_connectable(models->registry)) {
    if (!offered.spec) continue;
    // Keeps the chosen model from being listed a second time when it is also connectable.
    // References are compared, as the two specs may be separate objects.
    if (!entries.empty() && reference_of(*entries.front()) == reference_of(*offered.spec)) continue;
    entries.push_back(offered.spec);
  }
  if (entries.empty()) return {};

  std::vector<protocol::SessionConfigSelectOption> model_list;
  for (const auto& entry : entries)
    model_list.push_back(model_choice(*entry));
  // Copied before model_list is moved into the option below.
  std::string current_model = model_list.front().value;

  const auto reasoning = gantry_core::completion::reasoning_choices(entries.front()->reasoning);
  std::vector<protocol::SessionConfigSelectOption> reasoning_list;
  // Stays "default" when the agent has no setting, or has one that this model's choices do not
  // include, as can happen after a change of model.
  std::string current_reasoning = "default";
  const Reasoning* wanted = setting && setting->value ? &*setting->value : nullptr;
  for (const ReasoningChoice& one : reasoning) {
    reasoning_list.push_back({one.name, choice_name(one), std::nullopt, std::nullopt});
    if (wanted && one.setting && *one.setting == *wanted) current_reasoning = one.name;
  }

  std::vector<protocol::SessionConfigOption> out;
  out.push_back(
      select_option("model", "Model", "model", std::move(current_model), std::move(model_list)));
  out.push_back(select_option("reasoning", "Reasoning", "thought_level",
                              std::move(current_reasoning), std::move(reasoning_list)));
  return out;
}

// A model queued for the end of the turn wins over the one in use, so the editor sees the model it
// will get next.
std::optional<ModelChoice> Options::choice_of(ecs::Entity agent) const {
  auto row = agents.get(agent);
  if (!row) return std::nullopt;
  const auto& [choice, setting, busy, after] = *row;
  if (after) return ModelChoice{after->reference};
  if (choice) return *choice;
  return std::nullopt;
}

std::vector<protocol::SessionConfigOption> Options::build(std::optional<ecs::Entity> agent) const {
  if (!agent) return {};
  auto row = agents.get(*agent);
  if (!row) return {};
  const auto& [choice, setting, busy, after] = *row;
  const std::optional<ModelChoice> shown = choice_of(*agent);
  return build_config_options(models ? &*models : nullptr, shown ? &*shown : nullptr, setting);
}

// Returns true when a change is under way and its answer is still owed; the request then lives on
// in Changing. On each path that returns false the request has already been refused, so the caller
// must not answer it again.
bool take_config_option(Options& options, request::SetConfigOption item) {
  const std::optional<ecs::Entity> agent = options.agent();
  auto row = agent ? options.agents.get(*agent) : std::nullopt;
  if (!row) {
    refuse(item.responder, "no agent");
    return false;
  }
  const auto& [choice, setting, busy, after] = *row;
  if (busy) {
    refuse(item.responder, "a turn is running: change it once the turn ended");
    return false;
  }
  const auto* value = std::get_if<std::string>(&item.request.value);
  if (!value) {
    // The value holds either a string or a bool, so std::get<bool> cannot throw once the string
    // has been ruled out.
    refuse(item.responder, fmt::format("not a choice of a list: Boolean {{ value: {} }}",
                                       std::get<bool>(item.request.value)));
    return false;
  }

  const std::string& id = item.request.config_id;
  std::variant<std::string, ReasoningSetting> target;
  if (id == "reasoning") {
    // The reasoning choices come from the model's spec, so without a model there is nothing to
    // check the value against.
    if (!choice) {
      refuse(item.responder, "choose a model first");
      return false;
    }
    if (!options.models) {
      refuse(item.responder, catalog::UnknownModel{choice->reference, {}}.text());
      return false;
    }
    auto found = gantry_ecs::model::look_up(*options.models, choice->reference);
    if (!found) {
      refuse(item.responder, found.error().text());
      return false;
    }
    const auto choices = gantry_core::completion::reasoning_choices((*found)->reasoning);
    auto picked = gantry_core::completion::find_reasoning_choice(choices, *value);
    if (!picked) {
      refuse(item.responder,
             fmt::format("the reasoning settings are {}, not `{}`", joined(choices), *value));
      return false;
    }
    // The target and the triggered setting are made from the same picked value, so change_took can
    // later compare them for equality.
    target = ReasoningSetting{picked->setting};
    options.commands.trigger(
        gantry_ecs::model::SetReasoning{*agent, ReasoningSetting{picked->setting}});
  } else if (id == "model") {
    if (!options.models) {
      refuse(item.responder, catalog::UnknownModel{*value, {}}.text());
      return false;
    }
    auto found = gantry_ecs::model::look_up(*options.models, *value);
    if (!found) {
      refuse(item.responder, found.error().text());
      return false;
    }
    // Built from the spec that was found and not from the editor's text, because change_took
    // compares this string exactly with the agent's reference.
    std::string reference = reference_of(**found);
    target = reference;
    options.commands.trigger(gantry_ecs::model::SetModel{*agent, std::move(reference)});
  } else {
    refuse(item.responder, fmt::format("no option `{}`", id));
    return false;
  }
  options.commands.insert_resource(Changing{std::move(target), std::move(item)});
  return true;
}

namespace {

// Whether the agent's state is what the change asked for; no setting counts as the default.
bool change_took(const std::variant<std::string, ReasoningSetting>& target,
                 const ModelChoice* choice, const ReasoningSetting* setting) {
  if (const auto* reference = std::get_if<std::string>(&target)) {
    return choice && choice->reference == *reference;
  }
  const ReasoningSetting have = setting ? *setting : ReasoningSetting{};
  return have == std::get<ReasoningSetting>(target);
}

// Records the list before sending it, so a second call with the same list does nothing. Sending
// through out writes the streamed text first, which keeps the update in its place after that text.
void tell_if_new(Session& session, output::Out& out,
                 std::vector<protocol::SessionConfigOption> list) {
  if (list == session.sent_options) return;
  session.sent_options = list;
  out.send(protocol::ConfigOptionUpdate{std::move(list), std::nullopt});
}

}  // namespace

void changed(Watched watched, ecs::MessageReader<gantry_ecs::agent::Notice> notices,
             Options options, output::Out out) {
  const std::optional<ecs::Entity> agent = options.agent();
  std::optional<std::string> error_notice;
  // The notices are read on each run, even with no change waiting, so an old error is not left
  // over to explain a later refusal. If several errors name this agent, the last one is kept.
  for (const gantry_ecs::agent::Notice& notice : notices.read()) {
    if (agent && notice.level == gantry_ecs::agent::NoticeLevel::Error && notice.agent == agent) {
      error_notice = notice.text;
    }
  }

  if (!options.changing) {
    if (!agent) return;
    const bool moved =
        watched.changed.contains(*agent) || (options.models && options.models.is_changed());
    // Before the session is open nothing is sent from here, since the answer to the opening
    // request brings the list itself.
    if (!moved || !out.session->is_open()) return;
    tell_if_new(*out.session, out, options.build(agent));
    return;
  }

  // Conclude the waiting change; the drain takes requests again from the next frame on.
  Changing& waiting = *options.changing;
  // The target and the responder are moved out before the resource is removed, and waiting must
  // not be used after that.
  std::variant<std::string, ReasoningSetting> target = std::move(waiting.target);
  rpc::Responder responder = std::move(waiting.request.responder);
  options.commands.remove_resource<Changing>();
  Session& session = *out.session;
  session.wake.wake();

  auto row = agent ? options.agents.get(*agent) : std::nullopt;
  if (!row) {
    // The agent went away meanwhile: the change cannot have taken.
    refuse(responder, "no agent");
    return;
  }
  const auto& [choice, setting, busy, after] = *row;
  std::vector<protocol::SessionConfigOption> list = options.build(agent);
  // A recorded refusal is looked at first, so its text is the answer even if the agent's state
  // happens to match the target.
  if (auto refused = watched.refused.get(*agent)) {
    refuse(responder, (*refused).text);
  } else if (change_took(target, choice, setting)) {
    // The answer itself carries the new list, so it is recorded as sent and no separate update
    // follows.
    session.sent_options = list;
    responder.respond(
        protocol::encode(protocol::SetSessionConfigOptionResponse{list, std::nullopt}));
    return;
  } else {
    refuse(responder, error_notice ? *error_notice : std::string(did_not_change_text));
  }
  // Reached after a refusal: the options may have moved for another reason meanwhile, and a
  // refusal carries no list, so the editor is told here if they differ.
  tell_if_new(session, out, std::move(list));
}

}  // namespace gantry_acp::session::options
