// Generated fault schedules over a 20-turn session on the `FailingDisk` stand-in: a disk that
// fills (before a turn or inside its reply's line), a folder made read-only and writable again,
// frees of any size, and a kill -9 after any frame. After each schedule the next start opens the
// logs with 2 MiB free, and what it replays is what the agent held (the chat the pane shows),
// or, after a kill, a part of it with the loss marked for the next start to tell; nothing is
// written twice (the logs stay the size a never-failing twin's have) and no copy is left that
// nobody was told of.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gantry/memory/replay.h"
#include "gantry/memory/writer.h"
#include "saving_fixture.h"
#include "seeded_runs.h"

namespace gantry_ecs {
namespace {

using testing::SavingWorld;
namespace message = gantry_core::completion::message;

constexpr int schedule_turns = 20;
constexpr std::int64_t opening_room = std::int64_t{2} << 20;

enum class Fault : std::uint8_t { none, full, full_in_reply, read_only, writable, free_room };

struct Step {
  Fault fault = Fault::none;
  std::int64_t amount = 0;  // full: the room left; free_room: the bytes freed
  std::size_t reply_bytes = 0;
};

struct Schedule {
  std::vector<Step> steps;
  int kill_after = -1;  // the turn after which the process is killed; -1: none
};

// A size from 1 byte to 16 MiB, as likely in each power of two.
std::int64_t any_size(std::mt19937_64& random) {
  const int bits = std::uniform_int_distribution<int>(0, 24)(random);
  return std::uniform_int_distribution<std::int64_t>(std::int64_t{1} << (bits > 0 ? bits - 1 : 0),
                                                     std::int64_t{1} << bits)(random);
}

Schedule make_schedule(std::mt19937_64& random) {
  Schedule schedule;
  const int big_turn = std::bernoulli_distribution(0.5)(random)
                           ? std::uniform_int_distribution<int>(0, schedule_turns - 1)(random)
                           : -1;
  for (int k = 0; k < schedule_turns; ++k) {
    Step step;
    step.reply_bytes = k == big_turn
                           ? std::uniform_int_distribution<std::size_t>(256 << 10, 2 << 20)(random)
                           : std::uniform_int_distribution<std::size_t>(40, 20'000)(random);
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick == 0) {
      step.fault = Fault::full;
      step.amount = std::uniform_int_distribution<std::int64_t>(0, 64 << 10)(random);
    } else if (pick == 1) {
      step.fault = Fault::full_in_reply;
      step.amount = std::uniform_int_distribution<std::int64_t>(
          0, static_cast<std::int64_t>(step.reply_bytes))(random);
    } else if (pick == 2) {
      step.fault = Fault::read_only;
    } else if (pick == 3) {
      step.fault = Fault::writable;
    } else if (pick <= 5) {
      step.fault = Fault::free_room;
      step.amount = any_size(random);
    }
    schedule.steps.push_back(step);
  }
  if (std::bernoulli_distribution(0.4)(random)) {
    schedule.kill_after = std::uniform_int_distribution<int>(0, schedule_turns - 1)(random);
  }
  return schedule;
}

struct Outcome {
  std::vector<std::shared_ptr<const message::Message>> live;  // what the agent held at the end
  std::vector<std::shared_ptr<const message::Message>> loaded;
  bool opened = false;
  std::string open_error;
  bool loss_marked = false;  // the log held unsaved turns when the process ended
  std::uint64_t log_bytes = 0;
  std::vector<std::string> copies;  // files/recovered/ after the opening
  std::vector<std::string> told_copies;
};

Outcome run_schedule(const Schedule& schedule, bool faults) {
  Outcome out;
  SavingWorld saving;
  const ecs::Entity agent = saving.spawn_agent("agent");
  auto apply = [&](const Step& step, bool in_reply) {
    if (!faults) return;
    switch (step.fault) {
      case Fault::full:
        if (!in_reply) saving.disk->room = step.amount;
        break;
      case Fault::full_in_reply:
        if (in_reply) saving.disk->room = step.amount;
        break;
      case Fault::read_only:
        if (!in_reply) saving.disk->read_only = true;
        break;
      case Fault::writable:
        if (!in_reply) saving.disk->read_only = false;
        break;
      case Fault::free_room:
        if (!in_reply && saving.disk->room >= 0) saving.disk->room += step.amount;
        break;
      case Fault::none:
        break;
    }
  };
  bool killed = false;
  for (int k = 0; k < schedule_turns; ++k) {
    const Step& step = schedule.steps[static_cast<std::size_t>(k)];
    apply(step, false);
    // A turn: the prompt (a failed log tries again when one comes), then the reply's frame.
    saving.world().spawn(inbox::Incoming::of_text("prompt", inbox::DeliveryMode::Queue));
    saving.say(agent, "Turn " + std::to_string(k));
    saving.app.update();
    apply(step, true);
    saving.reply(agent, std::string(step.reply_bytes, static_cast<char>('a' + k % 26)));
    saving.app.update();
    if (k == schedule.kill_after) {
      killed = true;
      break;
    }
  }
  if (!killed) {
    // The disk is well again; the next turn catches up.
    saving.disk->read_only = false;
    saving.disk->room = -1;
    saving.world().spawn(inbox::Incoming::of_text("prompt", inbox::DeliveryMode::Queue));
    saving.say(agent, "Last turn");
    saving.app.update();
    saving.reply(agent, "Last answer");
    saving.app.update();
  }
  out.live = saving.world().get<agent::Conversation>(agent)->messages;
  out.loss_marked = saving.log().unsaved_since().has_value();

  // The next start: the folder writable, 2 MiB free.
  saving.disk->read_only = false;
  saving.disk->room = opening_room;
  std::map<std::string, gantry_memory::Replayed, std::less<>> replayed;
  auto opened = gantry_memory::open_session_logs(
      *saving.store, gantry_memory::session_replayer(*saving.store, replayed));
  out.opened = opened.has_value();
  if (!opened) {
    out.open_error = opened.error().text();
    return out;
  }
  for (const auto& repair : opened->repairs) {
    const auto* cut = std::get_if<gantry_memory::LogRepair::CutShort>(&repair.what);
    if (cut && cut->set_aside) out.told_copies.push_back("files/" + *cut->set_aside);
  }
  if (auto found = replayed.find("agent"); found != replayed.end()) {
    out.loaded = found->second.conversation.messages;
  }
  if (auto bytes = saving.store->read_log("agent")) out.log_bytes = bytes->size();
  out.copies = saving.files_named(".part");
  return out;
}

std::string describe(const Schedule& schedule) {
  static constexpr const char* names[] = {"-",         "full",     "full in reply",
                                          "read-only", "writable", "free"};
  std::string text;
  for (std::size_t k = 0; k < schedule.steps.size(); ++k) {
    const Step& step = schedule.steps[k];
    text += std::to_string(k) + ":" + names[static_cast<int>(step.fault)];
    if (step.fault == Fault::full || step.fault == Fault::full_in_reply ||
        step.fault == Fault::free_room) {
      text += "(" + std::to_string(step.amount) + ")";
    }
    text += " reply " + std::to_string(step.reply_bytes) + "; ";
  }
  if (schedule.kill_after >= 0) text += "kill -9 after turn " + std::to_string(schedule.kill_after);
  return text;
}

bool same_messages(const std::vector<std::shared_ptr<const message::Message>>& a,
                   const std::vector<std::shared_ptr<const message::Message>>& b,
                   std::size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (!(*a[i] == *b[i])) return false;
  return true;
}

TEST(SavingSchedules, after_every_fault_the_next_start_replays_what_the_agent_held) {
  const std::uint64_t seed = test_support::run_seed("SavingSchedules");
  std::mt19937_64 random{seed};
  const int count = test_support::generated_cases(200);
  for (int i = 0; i < count; ++i) {
    const Schedule schedule = make_schedule(random);
    SCOPED_TRACE("schedule " + std::to_string(i) + ": " + describe(schedule));
    const Outcome twin = run_schedule(schedule, false);
    const Outcome run = run_schedule(schedule, true);
    ASSERT_TRUE(run.opened) << "the logs did not open with 2 MiB free: " << run.open_error;
    if (schedule.kill_after < 0) {
      // Healed and caught up: the agent's memory and the log agree, message for message.
      ASSERT_EQ(run.loaded.size(), run.live.size());
      ASSERT_TRUE(same_messages(run.loaded, run.live, run.live.size()));
      EXPECT_FALSE(run.loss_marked);
      EXPECT_EQ(run.copies, std::vector<std::string>{});
    } else {
      // Killed: the log holds the chat up to what it could write; any turn past it is marked
      // lost for the next start to tell.
      ASSERT_LE(run.loaded.size(), run.live.size());
      ASSERT_TRUE(same_messages(run.loaded, run.live, run.loaded.size()));
      if (run.loaded.size() < run.live.size()) {
        EXPECT_TRUE(run.loss_marked)
            << run.live.size() - run.loaded.size() << " messages lost, unmarked";
      }
      EXPECT_EQ(run.copies, run.told_copies);
    }
    // Nothing written twice: never more than the twin's log, a catch-up or two's reset aside.
    EXPECT_LE(static_cast<double>(run.log_bytes), 1.02 * static_cast<double>(twin.log_bytes) + 4096)
        << run.log_bytes << " bytes of log for the twin's " << twin.log_bytes;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace gantry_ecs
