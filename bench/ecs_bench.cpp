// lib/ecs figures: spawn/despawn throughput, a two-component query over 1M entities (and over 10k,
// which stay in cache) against the same loop over plain vectors (goal: within 3x; the ratio comes
// from one benchmark that times both loops in turn, so machine load affects both alike), and one
// frame of an app whose Update holds 50 systems with nothing to do (goal: under 20 microseconds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "ecs/ecs.h"

namespace {

struct Position {
  float x = 0, y = 0, z = 0;
};
struct Velocity {
  float x = 1, y = 2, z = 3;
};
struct Effect {};
struct Passes {
  std::uint64_t moved = 0;
  std::uint64_t quiet = 0;
};

void BM_SpawnDespawn(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  std::vector<ecs::Entity> entities(count);
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i)
      entities[i] = world.spawn(Position{}, Velocity{}).id();
    for (const ecs::Entity e : entities)
      world.despawn(e);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SpawnDespawn)->Arg(10'000);

void BM_QueryTwoComponents(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  for (std::size_t i = 0; i < count; ++i)
    world.spawn(Position{}, Velocity{});
  const ecs::QueryState<ecs::Mut<Position>, const Velocity&> query(world);
  for (auto _ : state) {
    for (auto [position, velocity] : query.query(world)) {
      position->x += velocity.x;
      position->y += velocity.y;
      position->z += velocity.z;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_QueryTwoComponents)->Arg(1'000'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The same walk writing through bypass_change_detection(): the difference to the above is the
// cost of marking each value changed (one 64-bit tick per row).
void BM_QueryTwoComponentsUnmarked(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  for (std::size_t i = 0; i < count; ++i)
    world.spawn(Position{}, Velocity{});
  const ecs::QueryState<ecs::Mut<Position>, const Velocity&> query(world);
  for (auto _ : state) {
    for (auto [position, velocity] : query.query(world)) {
      Position& p = position.bypass_change_detection();
      p.x += velocity.x;
      p.y += velocity.y;
      p.z += velocity.z;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_QueryTwoComponentsUnmarked)
    ->Arg(1'000'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);

void BM_PlainVectorLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(count);
  std::vector<Velocity> velocities(count);
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      positions[i].x += velocities[i].x;
      positions[i].y += velocities[i].y;
      positions[i].z += velocities[i].z;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_PlainVectorLoop)->Arg(1'000'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// A walk that checks each row: every fourth entity carries the filtered-out marker.
void BM_QueryFiltered(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  for (std::size_t i = 0; i < count; ++i) {
    const ecs::Entity e = world.spawn(Position{}, Velocity{}).id();
    if (i % 4 == 0) world.insert(e, Effect{});
  }
  const ecs::QueryState<ecs::Mut<Position>, const Velocity&, ecs::Without<Effect>> query(world);
  for (auto _ : state) {
    for (auto [position, velocity] : query.query(world)) {
      position->x += velocity.x;
      position->y += velocity.y;
      position->z += velocity.z;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_QueryFiltered)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// Both loops in each iteration, alternating which goes first; `ratio` is query time over plain
// loop time, summed over the whole run.
void BM_QueryOverPlainLoop(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  for (std::size_t i = 0; i < count; ++i)
    world.spawn(Position{}, Velocity{});
  const ecs::QueryState<ecs::Mut<Position>, const Velocity&> query(world);
  std::vector<Position> positions(count);
  std::vector<Velocity> velocities(count);
  auto run_query = [&] {
    for (auto [position, velocity] : query.query(world)) {
      position->x += velocity.x;
      position->y += velocity.y;
      position->z += velocity.z;
    }
    benchmark::ClobberMemory();
  };
  auto run_plain = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      positions[i].x += velocities[i].x;
      positions[i].y += velocities[i].y;
      positions[i].z += velocities[i].z;
    }
    benchmark::ClobberMemory();
  };
  Clock::duration query_time{};
  Clock::duration plain_time{};
  bool query_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_query = (turn == 0) == query_first;
      const auto start = Clock::now();
      is_query ? run_query() : run_plain();
      (is_query ? query_time : plain_time) += Clock::now() - start;
    }
    query_first = !query_first;
  }
  const auto per_row = [&](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() /
           static_cast<double>(state.iterations() * count);
  };
  state.counters["query_ns_per_row"] = per_row(query_time);
  state.counters["plain_ns_per_row"] = per_row(plain_time);
  state.counters["ratio"] = per_row(query_time) / per_row(plain_time);
}
BENCHMARK(BM_QueryOverPlainLoop)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// Fifty idle systems of the kinds a quiet agent frame holds: queries that match nothing, resource
// reads, command queues left empty, and conditioned systems whose condition is false.
void BM_EmptyFrame50Systems(benchmark::State& state) {
  ecs::App app;
  app.add_plugins(ecs::TimePlugin{});
  app.init_resource<Passes>();
  for (int i = 0; i < 50; ++i) {
    const std::string name = "bench::system_" + std::to_string(i);
    switch (i % 5) {
      case 0:
        app.add_systems(ecs::Update{}, ecs::system([] {}, name));
        break;
      case 1:
        app.add_systems(ecs::Update{}, ecs::system(
                                           [](ecs::Query<ecs::Entity, ecs::With<Effect>> effects) {
                                             for (auto e : effects)
                                               benchmark::DoNotOptimize(e);
                                           },
                                           name));
        break;
      case 2:
        app.add_systems(
            ecs::Update{},
            ecs::system([](ecs::Res<Passes> passes) { benchmark::DoNotOptimize(passes->moved); },
                        name));
        break;
      case 3:
        app.add_systems(ecs::Update{}, ecs::system([](ecs::Commands) {}, name));
        break;
      case 4:
        app.add_systems(
            ecs::Update{},
            ecs::system([] {}, name)
                .run_if(ecs::Condition([](ecs::Res<Passes> p) { return p->moved != p->quiet; },
                                       "moved_since_quiet")));
        break;
    }
  }
  app.update();  // builds the schedules
  for (auto _ : state)
    app.update();
}
BENCHMARK(BM_EmptyFrame50Systems)->Unit(benchmark::kMicrosecond);

}  // namespace
