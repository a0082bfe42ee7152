/*
 * Runs systems against a world: systems built from parameters, boolean conditions combined from
 * other conditions, and systems stored on entities. A ParamSystem keeps one state per parameter,
 * made by initialize, and validation and the deferred steps then pair states with parameters by
 * index, so initialize has to come first. A combined condition owns its operand systems and drives
 * them from its own run. Both evaluate_condition and run_registered take a system through the same
 * order: initialize if needed, validate, run, then apply deferred work.
 */
#include "ecs/system.h"

#include <atomic>

namespace ecs {

namespace detail {

std::uint64_t next_system_key() {
  // Keys start at 1, and the atomic increment keeps them distinct even when systems are
  // constructed on several threads at once.
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

std::string unnamed_system(const std::type_info& type) {
  return demangle(type.name());
}

}  // namespace detail

System::System(std::string name) {
  meta_.name = std::move(name);
  meta_.key = detail::next_system_key();
}

// ---- Function systems ---------------------------------------------------------------------------

ParamSystem::ParamSystem(std::string name, std::span<const ParamOps* const> params, bool exclusive,
                         std::type_index input, std::type_index output)
    : System(std::move(name)),
      params_(params),
      exclusive_(exclusive),
      input_(input),
      output_(output) {}

ParamSystem::~ParamSystem() {
  release_states();
}

// Loops over the states rather than the parameters, because a failed initialize leaves fewer
// states than parameters. If the third init throws, two states exist and just those two are
// destroyed.
void ParamSystem::release_states() {
  for (std::size_t i = 0; i < states_.size(); ++i)
    params_[i]->destroy(states_[i]);
  states_.clear();
  initialized_ = false;
}

void ParamSystem::initialize(World& world) {
  if (initialized_) return;
  // Reserved before any init runs, so that push_back cannot fail to allocate while holding a fresh
  // state that nothing would destroy.
  states_.reserve(params_.size());
  try {
    for (const ParamOps* param : params_)
      states_.push_back(param->init(world, meta_));
  } catch (...) {
    release_states();
    throw;
  }
  initialized_ = true;
}

std::optional<std::string> ParamSystem::validate(World& world) {
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (!params_[i]->validates) continue;
    if (auto error = params_[i]->validate(world, states_[i], meta_)) return error;
  }
  return std::nullopt;
}

Result ParamSystem::run(World& world, void* input, void* output) {
  // Each run takes a new tick. last_run moves up only after the call returns, so during the call
  // meta_ still holds the tick of the previous run, and a call that throws leaves last_run as it
  // was.
  meta_.this_run = world.increment_change_tick();
  Result result = call(world, input, output);
  meta_.last_run = meta_.this_run;
  return result;
}

// Parameters apply in their listed order, and the world is flushed once after the last of them,
// even when no parameter has anything to apply.
void ParamSystem::apply_deferred(World& world) {
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (params_[i]->applies) params_[i]->apply(world, states_[i]);
  }
  world.flush();
}

void ParamSystem::defer(World& world) {
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (params_[i]->defers) params_[i]->defer(world, states_[i]);
  }
}

// ---- Run conditions -----------------------------------------------------------------------------

namespace {

// `a || b`, `a && b`, `!a`: each operand keeps its own system (and change ticks). The right-hand
// side runs only when it decides the result.
class CombinedCondition final : public System {
 public:
  enum class Op : unsigned char { Or, And, Not };

  CombinedCondition(Op op, std::unique_ptr<System> left, std::unique_ptr<System> right,
                    std::string name)
      : System(std::move(name)), op_(op), left_(std::move(left)), right_(std::move(right)) {}

  void initialize(World& world) override {
    left_->initialize(world);
    if (right_) right_->initialize(world);
  }
  bool is_initialized() const override {
    return left_->is_initialized() && (!right_ || right_->is_initialized());
  }
  // The left problem is reported first. A Not has no right operand, so the null check is needed
  // here as it is in the other methods.
  std::optional<std::string> validate(World& world) override {
    if (auto problem = left_->validate(world)) return problem;
    return right_ ? right_->validate(world) : std::nullopt;
  }
  Result run(World& world, void*, void* output) override {
    // Reads the current tick without advancing it; the operands keep ticks of their own and update
    // them in their own run.
    meta_.this_run = world.change_tick();
    auto left = evaluate(world, *left_);
    if (!left) return std::unexpected(left.error());
    bool value = *left;
    if (op_ == Op::Not) {
      value = !value;
    } else if ((op_ == Op::Or && !value) || (op_ == Op::And && value)) {
      // At this point the left value no longer matters: false || x and true && x both equal x, so
      // the right value simply replaces it.
      auto right = evaluate(world, *right_);
      if (!right) return std::unexpected(right.error());
      value = *right;
    }
    meta_.last_run = meta_.this_run;
    if (output) static_cast<std::optional<bool>*>(output)->emplace(value);
    return {};
  }
  // The operands' deferred work was already applied by evaluate during run, which leaves just the
  // world's own queue to flush.
  void apply_deferred(World& world) override { world.flush(); }
  void defer(World&) override {}
  bool is_exclusive() const override { return false; }
  std::type_index input_type() const override { return typeid(void); }
  std::type_index output_type() const override { return typeid(bool); }

 private:
  static std::expected<bool, Error> evaluate(World& world, System& condition) {
    std::optional<bool> value;
    Result result = condition.run(world, nullptr, &value);
    // Applied before the result is checked, so work deferred by a failing condition still takes
    // effect, and the right operand sees what the left one deferred.
    condition.apply_deferred(world);
    if (!result) return std::unexpected(result.error());
    return value.value_or(false);
  }

  Op op_;
  std::unique_ptr<System> left_;
  std::unique_ptr<System> right_;
};

}  // namespace

Condition operator||(Condition a, Condition b) {
  Condition out;
  out.name_ = a.name_ + " || " + b.name_;
  // The name is built above, before a and b are moved into the closure. Every call of the closure
  // instantiates both operands again, so two systems made from one condition share no operand
  // system.
  out.make_ = [a = std::move(a), b = std::move(b), name = out.name_] {
    return std::make_unique<CombinedCondition>(CombinedCondition::Op::Or, a.instantiate(),
                                               b.instantiate(), name);
  };
  return out;
}

Condition operator&&(Condition a, Condition b) {
  Condition out;
  out.name_ = a.name_ + " && " + b.name_;
  out.make_ = [a = std::move(a), b = std::move(b), name = out.name_] {
    return std::make_unique<CombinedCondition>(CombinedCondition::Op::And, a.instantiate(),
                                               b.instantiate(), name);
  };
  return out;
}

Condition operator!(Condition a) {
  Condition out;
  out.name_ = "!" + a.name_;
  out.make_ = [a = std::move(a), name = out.name_] {
    // The null right operand marks the unary case; run never reaches for it when the op is Not.
    return std::make_unique<CombinedCondition>(CombinedCondition::Op::Not, a.instantiate(), nullptr,
                                               name);
  };
  return out;
}

// Gives false for a failed validation, a failed run or a run that wrote no value, so whatever the
// condition guards is held back in those cases. The first two are also reported to the world, with
// on_set passed along in the context.
bool evaluate_condition(World& world, System& condition, std::string_view system_name,
                        bool on_set) {
  // The context names are copied only for a report: conditions run many times a frame.
  const auto context = [&] {
    return ErrorContext{ErrorKind::RunCondition, condition.name(), std::string(system_name),
                        on_set};
  };
  if (!condition.is_initialized()) condition.initialize(world);
  if (auto problem = condition.validate(world)) {
    world.report_error(Error{*problem}, context());
    return false;
  }
  std::optional<bool> value;
  Result result = condition.run(world, nullptr, &value);
  condition.apply_deferred(world);
  if (!result) {
    world.report_error(result.error(), context());
    return false;
  }
  return value.value_or(false);
}

// ---- One-shot systems ---------------------------------------------------------------------------

std::string RunSystemError::text() const {
  switch (kind) {
    case Kind::NotFound:
      return fmt::format("System {} was not registered", system);
    case Kind::Recursive:
      return fmt::format("System {} tried to run itself recursively", system);
    case Kind::SelfRemoved:
      return fmt::format("System {} tried to remove itself", system);
    case Kind::InvalidParams:
      return fmt::format("System {} did not run due to failed parameter validation: {}", system,
                         detail);
    case Kind::Failed:
      return fmt::format("System returned error: {}", detail);
    case Kind::WrongType:
      return fmt::format("System {} takes another input or gives another output", system);
  }
  return detail;
}

namespace detail {

// Runs the system stored on the entity and returns nullopt on success. The caller's input and
// output are untyped pointers, so in and out must name the types they really point to.
std::optional<RunSystemError> run_registered(World& world, Entity entity, std::type_index in,
                                             std::type_index out, void* input, void* output) {
  using Kind = RunSystemError::Kind;
  Mut<RegisteredSystem> slot = world.get_mut<RegisteredSystem>(entity);
  if (!slot) return RunSystemError{Kind::NotFound, entity, {}};
  // Taken out while it runs: a nested run of the same system finds the slot empty.
  std::unique_ptr<System> system = std::move(slot.bypass_change_detection().system);
  if (!system) return RunSystemError{Kind::Recursive, entity, {}};
  // Put back on every way out, an error handler that throws included; false when the system
  // removed its own entity meanwhile.
  struct PutBack {
    World& world;
    Entity entity;
    // A reference to the local above, which is declared first and therefore outlives this guard
    // when the function unwinds.
    std::unique_ptr<System>& system;
    bool done = false;
    bool operator()() {
      done = true;
      // Looked up again instead of reusing the earlier slot, since the system had the whole world
      // in hand and may have moved or removed the component.
      Mut<RegisteredSystem> again = world.get_mut<RegisteredSystem>(entity);
      if (!again) return false;
      again.bypass_change_detection().system = std::move(system);
      return true;
    }
    ~PutBack() {
      // Covers exits by exception; the explicit calls set done, so the system is not put back
      // twice.
      if (!done) (*this)();
    }
  } put_back{world, entity, system};
  // Checked before the system can touch input or output, because a mismatch would have it read or
  // write through a pointer of the wrong type.
  if (system->input_type() != in || system->output_type() != out) {
    put_back();
    return RunSystemError{Kind::WrongType, entity, {}};
  }
  if (!system->is_initialized()) system->initialize(world);
  if (auto problem = system->validate(world)) {
    put_back();
    return RunSystemError{Kind::InvalidParams, entity, std::move(*problem)};
  }
  Result result = system->run(world, input, output);
  system->apply_deferred(world);
  // Put back after the deferred work, so a removal the system queued for its own entity is noticed
  // here. SelfRemoved then takes precedence over a failed result, and the system is destroyed on
  // return.
  if (!put_back()) return RunSystemError{Kind::SelfRemoved, entity, {}};
  if (!result) return RunSystemError{Kind::Failed, entity, result.error().message};
  return std::nullopt;
}

}  // namespace detail

}  // namespace ecs
