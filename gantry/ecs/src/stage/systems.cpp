// Admission, decisions, answering unprepared effects and settling.
#include "gantry/ecs/stage/systems.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gantry/ecs/effects.h"
#include "gantry/ecs/stage/record.h"
#include "gantry/ecs/tasks.h"

namespace gantry_ecs::stage {

// Moves effects from admission to settlement, with entity components as the state the systems
// share. A fresh effect is marked Admitted, then gets an Outcome from a Decision or, when a
// Prepare system failed, from the failure text. settle picks the effects that are ready, has
// settle_effect record and mark each one, then releases finished buffer entries. Stage failures
// become notices through one helper, whose callers here pass the set in Passes, so a repeat stays
// silent.
std::optional<agent::Notice> report_stage_failure(std::set<std::string>& reported,
                                                  const StageFailure& failure,
                                                  std::string_view message) {
  const std::string_view stage = stage_name(failure.stage);
  // The error text is not in the key: one context failing twice in a stage with different errors
  // gives a single notice.
  std::string key = fmt::format("{} {}", stage, failure.context);
  if (!reported.insert(std::move(key)).second) return std::nullopt;
  return agent::Notice{
      fmt::format("{} in {} ({}): {}.", failure.context, stage, failure.error, message),
      std::nullopt, agent::NoticeLevel::Error};
}

void admit(ecs::Commands commands,
           ecs::Query<ecs::Entity, ecs::With<Effect>, ecs::Without<Admitted>, ecs::Without<Settled>>
               fresh) {
  for (const ecs::Entity entity : fresh)
    commands.entity(entity).try_insert(Admitted{});
}

void apply_decisions(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, ecs::Mut<Effect>, const Decision&, ecs::Changed<Decision>,
               ecs::Without<Outcome>, ecs::Without<Settled>>
        decided) {
  struct Entry {
    std::uint64_t id;
    ecs::Entity entity;
  };
  // Ids are copied out first so that outcomes are queued in id order: effects met as 9, 4 are
  // answered 4, 9.
  std::vector<Entry> entries;
  for (auto [entity, effect, decision] : decided) {
    // A decision without an outcome is passed over until it changes again.
    if (decision.outcome) entries.push_back(Entry{effect.read().id, entity});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });
  for (const Entry& entry : entries) {
    auto row = decided.get(entry.entity);
    if (!row) continue;
    auto& [entity, effect, decision] = *row;
    // Writing the name marks the effect changed even when it stays the same.
    effect->decided_by = DecidedBy(decision.decided_by);
    // The command owns a copy of the outcome because it runs later, when the entity may already be
    // gone.
    commands.queue([entity, outcome = *decision.outcome](ecs::World& world) mutable {
      if (world.contains(entity)) world.insert(entity, std::move(outcome));
    });
  }
}

void answer_unprepared(ecs::Commands commands, ecs::ResMut<Passes> passes,
                       ecs::MessageWriter<agent::Notice> notices,
                       ecs::Query<ecs::Entity, ecs::Added<Admitted>> admitted) {
  const std::optional<StageFailure> failure = first_failure_in(Stage::Prepare);
  if (!failure) return;
  const std::string answer = fmt::format("{} in Prepare: {}", failure->context, failure->error);
  for (const ecs::Entity entity : admitted) {
    commands.queue([entity, answer](ecs::World& world) {
      // Checked when the command runs, so an outcome that landed in the meantime is kept.
      if (!world.contains(entity) || world.has<Outcome>(entity)) return;
      world.insert(entity, Outcome::failure(kind_not_run, answer));
    });
  }
  if (auto notice = report_stage_failure(passes->reported, *failure, answered_with_error_text)) {
    notices.write(std::move(*notice));
  }
}

void settle_effect(ecs::World& world, ecs::Entity entity, std::optional<std::uint8_t> ending) {
  // The record is taken while Running is still present and Settled is not yet set.
  std::optional<EffectRecord> record = record_effect(world, entity, ending);
  if (world.contains(entity)) {
    world.remove<tasks::Running>(entity);
    // Removing Running can trigger observers that change the world, so the entity is looked up
    // again.
    if (world.contains(entity)) world.insert(entity, Settled{});
  }
  if (record) world.write_message(EffectRecorded{std::move(*record)});
}

namespace {

void release_finished_records(ecs::World& world, SettleQueries& queries) {
  const auto* effects = world.get_resource<effects::Effects>();
  if (!effects) return;
  const std::shared_ptr<gantry_core::serve::RecordBuffer> buffer = effects->log;
  // Spares the scan over effects when the buffer has nothing finished.
  if (buffer->count_finished() == 0) return;
  std::unordered_set<std::uint64_t> unsettled;
  for (const Effect& effect : queries.unsettled->query(world))
    unsettled.insert(effect.id);
  // An entry whose key matches the id of an unsettled effect stays in the buffer for a later pass.
  std::vector<gantry_core::serve::FinishedRecord> released =
      buffer->take_finished_unless([&](std::uint64_t key) { return unsettled.contains(key); });
  for (gantry_core::serve::FinishedRecord& entry : released) {
    world.write_message(EffectRecorded{record_from_buffer_entry(std::move(entry))});
  }
}

}  // namespace

void settle(ecs::World& world, ecs::Local<SettleQueries> queries) {
  // ready is filled last, so testing it alone shows that both queries exist.
  if (!queries->ready) {
    queries->unsettled = std::make_unique<SettleQueries::Unsettled>(world);
    queries->ready = std::make_unique<SettleQueries::Ready>(world);
  }
  struct Ready {
    std::uint64_t id;
    ecs::Entity entity;
  };
  // Collected before settling, since settle_effect adds and removes components on the entities
  // being queried.
  std::vector<Ready> ready;
  for (auto [entity, effect, answered, held, superseded] : queries->ready->query(world)) {
    // A hold delays an answered effect but not a superseded one, which goes through even
    // unanswered.
    if (superseded || (answered && !held)) ready.push_back(Ready{effect.id, entity});
  }

  // After a Review failure the pass ends here: ready effects stay unsettled and buffer entries
  // unreleased.
  if (const std::optional<StageFailure> failure = first_failure_in(Stage::Review)) {
    ecs::Mut<Passes> passes = world.get_resource_mut<Passes>();
    if (!passes || ready.empty()) return;
    std::optional<agent::Notice> notice =
        report_stage_failure(passes->reported, *failure, nothing_settled_text);
    if (notice) world.write_message(std::move(*notice));
    return;
  }

  // Equal ids fall back to entity order, so the result does not depend on query order.
  std::stable_sort(ready.begin(), ready.end(), [](const Ready& a, const Ready& b) {
    return a.id != b.id ? a.id < b.id : a.entity < b.entity;
  });
  for (const Ready& entry : ready) {
    // Read afresh, as settling earlier entries may have changed this one.
    const bool superseded = world.contains(entry.entity) && world.has<SupersededBy>(entry.entity);
    settle_effect(world, entry.entity,
                  superseded ? std::optional<std::uint8_t>(ending_superseded) : std::nullopt);
  }
  release_finished_records(world, *queries);
}

}  // namespace gantry_ecs::stage
