// lib/ecs figures: spawn/despawn throughput, a two-component query over 1M entities (and over 10k,
// which stay in cache) against the same loop over plain vectors (goal: within 3x; the ratio comes
// from one benchmark that times both loops in turn, so machine load affects both alike), and one
// frame of an app whose Update holds 50 systems with nothing to do (goal: under 20 microseconds),
// and rows looked up one entity at a time through a wide query.
// The query runs over two layouts (the second argument): storages filled together, which hold
// their entities in the same order, and storages filled apart, in unrelated orders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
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

enum Layout : std::int64_t { same_order = 0, shuffled = 1 };

// `count` entities with a Position and a Velocity: spawned with both at once, or spawned with a
// Position and given their Velocity later in a shuffled order.
void fill(ecs::World& world, std::size_t count, std::int64_t layout) {
  if (layout == same_order) {
    for (std::size_t i = 0; i < count; ++i)
      world.spawn(Position{}, Velocity{});
    return;
  }
  std::vector<ecs::Entity> entities;
  entities.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    entities.push_back(world.spawn(Position{}).id());
  std::shuffle(entities.begin(), entities.end(), std::mt19937(46));
  for (const ecs::Entity e : entities)
    world.insert(e, Velocity{});
}

// What the end of a frame does for a query that found its storages in unrelated orders: the world
// lays the second one out in the first one's order (App::update calls align_storages).
template <class Query>
void end_first_frame(ecs::World& world, const Query& query) {
  benchmark::DoNotOptimize(query.query(world).count());
  world.align_storages();
}

void query_args(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t layout : {same_order, shuffled}) {
    for (const std::int64_t count : {1'000'000, 10'000})
      bench->Args({count, layout});
  }
  bench->ArgNames({"n", "layout"});
}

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
  fill(world, count, state.range(1));
  const ecs::QueryState<ecs::Mut<Position>, const Velocity&> query(world);
  end_first_frame(world, query);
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
BENCHMARK(BM_QueryTwoComponents)->Apply(query_args)->Unit(benchmark::kMicrosecond);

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

// Looking rows up one entity at a time through a wide query (three required data items, optional
// items, Has items and a filter, as a lookup of a call's records has), over 10k entities of which
// every third lacks a required component, so some lookups miss.
struct Name {
  std::uint64_t id = 0;
};
struct Weight {
  float value = 0;
};
struct Note {
  int value = 0;
};
struct Mark {};
struct Sealed {};

using WideQuery = ecs::Query<const Name&, const Position&, const Velocity&, ecs::Opt<const Weight&>,
                             ecs::Opt<const Note&>, ecs::Opt<ecs::Mut<Weight>>, ecs::Has<Mark>,
                             ecs::Has<Note>, ecs::Without<Sealed>, ecs::Entity>;

// Out of line, as a system's helper that looks one row up is: nothing of the query is hoisted
// out of the caller's loop.
[[gnu::noinline]] std::uint64_t look_up(const WideQuery& query, ecs::Entity entity) {
  const auto row = query.get(entity);
  return row ? std::get<0>(*row).id + (std::get<6>(*row) ? 1 : 0) : 0;
}

void BM_QueryGetWide(benchmark::State& state) {
  constexpr std::size_t count = 10'000;
  ecs::World world;
  std::vector<ecs::Entity> entities;
  entities.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ecs::Entity e = world.spawn(Position{}, Name{i}).id();
    if (i % 3 != 0) world.insert(e, Velocity{});
    if (i % 2 == 0) world.insert(e, Weight{});
    if (i % 5 == 0) world.insert(e, Note{});
    if (i % 7 == 0) world.insert(e, Mark{});
    if (i % 11 == 0) world.insert(e, Sealed{});
    entities.push_back(e);
  }
  std::shuffle(entities.begin(), entities.end(), std::mt19937(46));
  const ecs::QueryState<const Name&, const Position&, const Velocity&, ecs::Opt<const Weight&>,
                        ecs::Opt<const Note&>, ecs::Opt<ecs::Mut<Weight>>, ecs::Has<Mark>,
                        ecs::Has<Note>, ecs::Without<Sealed>, ecs::Entity>
      query(world);
  std::uint64_t found = 0;
  for (auto _ : state) {
    const WideQuery view = query.query(world);
    for (const ecs::Entity e : entities)
      found += look_up(view, e);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_QueryGetWide)->Unit(benchmark::kMicrosecond);

// Both loops in each iteration, alternating which goes first; `ratio` is query time over plain
// loop time, summed over the whole run.
void BM_QueryOverPlainLoop(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  fill(world, count, state.range(1));
  const ecs::QueryState<ecs::Mut<Position>, const Velocity&> query(world);
  end_first_frame(world, query);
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
BENCHMARK(BM_QueryOverPlainLoop)->Apply(query_args)->Unit(benchmark::kMicrosecond);

// The cost of that layout step: one storage of `count` values reordered to follow another,
// alternating between a leader in spawn order and one in a shuffled order.
void BM_FollowOrder(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  ecs::World world;
  fill(world, count, shuffled);
  std::vector<ecs::Entity> entities(world.storage<Position>().entities().begin(),
                                    world.storage<Position>().entities().end());
  std::shuffle(entities.begin(), entities.end(), std::mt19937(7));
  for (const ecs::Entity e : entities)
    world.insert(e, Effect{});
  ecs::SparseSet<Velocity>& velocities = world.storage<Velocity>();
  for (auto _ : state) {
    velocities.follow(world.storage<Position>());
    velocities.follow(world.storage<Effect>());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count * 2));
}
BENCHMARK(BM_FollowOrder)->Arg(1'000'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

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
