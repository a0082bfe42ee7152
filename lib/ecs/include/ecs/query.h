// Queries: typed views over the entities that have a set of components.
//
//   Query<Entity, const Feed&, Mut<Partial>, Opt<const CallOf&>, Has<TurnCall>,
//         With<Effect>, Without<Settled>, Changed<Feed>>
//
// Data items give one value per row: `Entity`; `const T&`; `Mut<T>` (marks T changed on write);
// `Ref<T>` (read with change ticks); `Opt<const T&>` (a pointer, null when absent);
// `Opt<Mut<T>>` / `Opt<Ref<T>>` (empty when absent); `Has<T>` (a bool). Filters only select:
// `With<T>`, `Without<T>`, `Added<T>`, `Changed<T>`, `Or<...>`; they may stand anywhere in the list
// or be grouped as `Filter<...>`. A row is the single item itself, or a std::tuple of the items
// (for structured bindings). Entities carrying `Disabled` are skipped unless the query mentions
// `Disabled` in any item or filter; the library's own entities (`Internal`) likewise.
//
// Rows are produced by walking the smallest storage among the required components and testing
// the others by entity index. Structural changes while iterating invalidate the query.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ecs/component.h"
#include "ecs/storage.h"
#include "ecs/tick.h"
#include "ecs/world.h"

namespace ecs {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Added {};
template <class T>
struct Changed {};
template <class... Filters>
struct Or {};
template <class... Filters>
struct Filter {};
template <class T>
struct Has {};
// Optional data item in queries (`Opt<const T&>`, `Opt<Mut<T>>`); optional resource parameter in
// systems (`Opt<Res<T>>`, `Opt<ResMut<T>>`, see system.h).
template <class T>
struct Opt;

// An optional that can hold a reference.
template <class T>
class OptionalRef {
 public:
  OptionalRef() = default;
  OptionalRef(T& value) : value_(&value) {}  // NOLINT: implicit like std::optional
  explicit operator bool() const { return value_ != nullptr; }
  bool has_value() const { return value_ != nullptr; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_ = nullptr;
};

template <class T>
using Maybe = std::conditional_t<std::is_reference_v<T>, OptionalRef<std::remove_reference_t<T>>,
                                 std::optional<T>>;

namespace detail {

inline constexpr std::uint32_t npos = ErasedStorage::npos;

struct Ticks {
  Tick last_run;
  Tick this_run;
};

// A marker storage that hides entities from a query (Disabled, Internal); empty when absent.
struct Hidden {
  const std::uint32_t* sparse = nullptr;
  std::uint32_t size = 0;

  Hidden() = default;
  explicit Hidden(const ErasedStorage* storage) {
    if (!storage || storage->empty()) return;
    sparse = storage->sparse_data();
    size = storage->sparse_size();
  }
  bool contains(std::uint32_t index) const { return index < size && sparse[index] != npos; }
};

// A storage's arrays as one walk over a query sees them.
template <class T>
struct StorageView {
  const std::uint32_t* sparse = nullptr;
  std::uint32_t sparse_size = 0;
  T* values = nullptr;
  Tick* added = nullptr;
  Tick* changed = nullptr;
  // Set for a walk in which this storage holds every walked entity at the walk's position.
  bool aligned = false;

  StorageView() = default;
  explicit StorageView(SparseSet<T>* s)
      : sparse(s->sparse_data()),
        sparse_size(s->sparse_size()),
        values(s->values_data()),
        added(s->added_data()),
        changed(s->changed_data()) {}

  // The slot of the entity at `index`; the storage the walk follows ("driving") has it at the
  // walk's position, no lookup needed, and so does an aligned one.
  template <bool Driving>
  std::uint32_t slot(std::uint32_t index, std::uint32_t position) const {
    if constexpr (Driving) {
      return position;
    } else {
      if (aligned) return position;
      return index < sparse_size ? sparse[index] : npos;
    }
  }
};

// One query term (data item or filter): it probes an entity (its index and, when its storage
// drives the walk, its position in the walk), keeps the slot it found, then fetches from that slot.
// `driver` gives the storage a term can drive the walk with (required components only).
template <class I>
struct Term;

struct NoState {};

// `plain`: when the term's storage drives the walk or is aligned with it (or the term has no
// storage), every row matches it and its slot is the walk's position.
template <>
struct Term<Entity> {
  static constexpr bool is_filter = false;
  static constexpr bool can_drive = false;
  static constexpr bool plain = true;
  using State = NoState;
  using View = NoState;
  using Output = Entity;
  static void init(World&, State&) {}
  static const ErasedStorage* driver(const State&) { return nullptr; }
  static View view(const State&) { return {}; }
  template <bool Driving>
  static bool probe(const View&, std::uint32_t, std::uint32_t, std::uint32_t&, const Ticks&) {
    return true;
  }
  static Output fetch(const View&, std::uint32_t, Entity entity, const Ticks&) { return entity; }
  static bool mentions(ComponentId) { return false; }
};

template <class T, bool Drives>
struct StorageTerm {
  static constexpr bool can_drive = Drives;
  static constexpr bool plain = true;
  using State = SparseSet<T>*;
  using View = StorageView<T>;
  static void init(World& world, State& state) { state = &world.storage<T>(); }
  static const ErasedStorage* driver(const State& s) { return Drives ? s : nullptr; }
  static View view(const State& s) { return View(s); }
  static bool mentions(ComponentId id) { return id == component_id<T>(); }
};

// Data items that require the component.
template <class T>
struct Term<const T&> : StorageTerm<T, true> {
  static constexpr bool is_filter = false;
  using Output = const T&;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t& slot, const Ticks&) {
    return (slot = v.template slot<Driving>(index, position)) != npos;
  }
  static Output fetch(const StorageView<T>& v, std::uint32_t slot, Entity, const Ticks&) {
    return v.values[slot];
  }
};

template <class T>
struct Term<Mut<T>> : StorageTerm<T, true> {
  static constexpr bool is_filter = false;
  using Output = Mut<T>;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t& slot, const Ticks&) {
    return (slot = v.template slot<Driving>(index, position)) != npos;
  }
  static Output fetch(const StorageView<T>& v, std::uint32_t slot, Entity, const Ticks& t) {
    return Mut<T>(&v.values[slot], &v.added[slot], &v.changed[slot], t.last_run, t.this_run);
  }
};

template <class T>
struct Term<Ref<T>> : StorageTerm<T, true> {
  static constexpr bool is_filter = false;
  using Output = Ref<T>;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t& slot, const Ticks&) {
    return (slot = v.template slot<Driving>(index, position)) != npos;
  }
  static Output fetch(const StorageView<T>& v, std::uint32_t slot, Entity, const Ticks& t) {
    return Ref<T>(&v.values[slot], &v.added[slot], &v.changed[slot], t.last_run);
  }
};

// Data items that do not require the component.
template <class T>
struct OptionalTerm : StorageTerm<T, false> {
  static constexpr bool is_filter = false;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t& slot, const Ticks&) {
    slot = v.template slot<Driving>(index, position);
    return true;
  }
};

template <class T>
struct Term<Opt<const T&>> : OptionalTerm<T> {
  using Output = const T*;
  static Output fetch(const StorageView<T>& v, std::uint32_t slot, Entity, const Ticks&) {
    return slot == npos ? nullptr : &v.values[slot];
  }
};

template <class T>
struct Term<Opt<Mut<T>>> : OptionalTerm<T> {
  using Output = Mut<T>;
  static Output fetch(const StorageView<T>& v, std::uint32_t slot, Entity, const Ticks& t) {
    if (slot == npos) return {};
    return Mut<T>(&v.values[slot], &v.added[slot], &v.changed[slot], t.last_run, t.this_run);
  }
};

template <class T>
struct Term<Opt<Ref<T>>> : OptionalTerm<T> {
  using Output = Ref<T>;
  static Output fetch(const StorageView<T>& v, std::uint32_t slot, Entity, const Ticks& t) {
    if (slot == npos) return {};
    return Ref<T>(&v.values[slot], &v.added[slot], &v.changed[slot], t.last_run);
  }
};

template <class T>
struct Term<Has<T>> : OptionalTerm<T> {
  using Output = bool;
  static Output fetch(const StorageView<T>&, std::uint32_t slot, Entity, const Ticks&) {
    return slot != npos;
  }
};

// Filters.
template <class T>
struct Term<With<T>> : StorageTerm<T, true> {
  static constexpr bool is_filter = true;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t&, const Ticks&) {
    return v.template slot<Driving>(index, position) != npos;
  }
};

template <class T>
struct Term<Without<T>> : StorageTerm<T, false> {
  static constexpr bool is_filter = true;
  static constexpr bool plain = false;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t&, const Ticks&) {
    return v.template slot<Driving>(index, position) == npos;
  }
};

template <class T>
struct Term<Added<T>> : StorageTerm<T, true> {
  static constexpr bool is_filter = true;
  static constexpr bool plain = false;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t&, const Ticks& t) {
    const std::uint32_t slot = v.template slot<Driving>(index, position);
    return slot != npos && v.added[slot] > t.last_run;
  }
};

template <class T>
struct Term<Changed<T>> : StorageTerm<T, true> {
  static constexpr bool is_filter = true;
  static constexpr bool plain = false;
  template <bool Driving>
  static bool probe(const StorageView<T>& v, std::uint32_t index, std::uint32_t position,
                    std::uint32_t&, const Ticks& t) {
    const std::uint32_t slot = v.template slot<Driving>(index, position);
    return slot != npos && v.changed[slot] > t.last_run;
  }
};

template <class... Fs>
struct Term<Or<Fs...>> {
  static constexpr bool is_filter = true;
  static constexpr bool can_drive = false;
  static constexpr bool plain = false;
  using State = std::tuple<typename Term<Fs>::State...>;
  using View = std::tuple<typename Term<Fs>::View...>;
  static void init(World& world, State& state) {
    std::apply([&](auto&... s) { (Term<Fs>::init(world, s), ...); }, state);
  }
  static const ErasedStorage* driver(const State&) { return nullptr; }
  // No member of an Or drives the walk: each looks its entity up.
  static View view(const State& state) {
    return std::apply([](const auto&... s) { return View(Term<Fs>::view(s)...); }, state);
  }
  template <bool Driving>
  static bool probe(const View& views, std::uint32_t index, std::uint32_t position, std::uint32_t&,
                    const Ticks& t) {
    return std::apply(
        [&](const auto&... v) {
          std::uint32_t unused = 0;
          return (Term<Fs>::template probe<false>(v, index, position, unused, t) || ...);
        },
        views);
  }
  static bool mentions(ComponentId id) { return (Term<Fs>::mentions(id) || ...); }
};

// Flattens `Filter<...>` groups into one list of terms.
template <class... Ts>
struct TypeList {};

template <class Out, class... In>
struct Flatten;
template <class... Out>
struct Flatten<TypeList<Out...>> {
  using type = TypeList<Out...>;
};
template <class... Out, class... Fs, class... Rest>
struct Flatten<TypeList<Out...>, Filter<Fs...>, Rest...> {
  using type = typename Flatten<TypeList<Out...>, Fs..., Rest...>::type;
};
template <class... Out, class First, class... Rest>
struct Flatten<TypeList<Out...>, First, Rest...> {
  using type = typename Flatten<TypeList<Out..., First>, Rest...>::type;
};

template <class List>
struct QueryLayout;

template <class... Terms>
struct QueryLayout<TypeList<Terms...>> {
  static constexpr std::size_t count = sizeof...(Terms);
  static constexpr std::array<bool, count> filter{Term<Terms>::is_filter...};
  static constexpr bool all_plain = (Term<Terms>::plain && ...);
  static constexpr std::size_t data_count = [] {
    std::size_t n = 0;
    for (bool f : filter)
      n += f ? 0 : 1;
    return n;
  }();
  static constexpr std::array<std::size_t, data_count> data_index = [] {
    std::array<std::size_t, data_count> out{};
    std::size_t j = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!filter[i]) out[j++] = i;
    }
    return out;
  }();

  // The first required term: the walk is compiled for it driving (see Query::begin).
  static constexpr std::size_t first_driver = [] {
    constexpr std::array<bool, count> drives{Term<Terms>::can_drive...};
    for (std::size_t i = 0; i < count; ++i) {
      if (drives[i]) return i;
    }
    return count;
  }();

  using States = std::tuple<typename Term<Terms>::State...>;
  using Views = std::tuple<typename Term<Terms>::View...>;
  using Slots = std::array<std::uint32_t, count>;
  template <std::size_t I>
  using TermAt = Term<std::tuple_element_t<I, std::tuple<Terms...>>>;

  template <std::size_t... J>
  static auto row_type(std::index_sequence<J...>)
      -> std::tuple<typename TermAt<data_index[J]>::Output...>;
  using Tuple = decltype(row_type(std::make_index_sequence<data_count>{}));
  using Row = std::conditional_t<data_count == 1, std::tuple_element_t<0, Tuple>, Tuple>;

  static bool mentions(ComponentId id) { return (Term<Terms>::mentions(id) || ...); }
};

}  // namespace detail

template <class... Items>
class Query;

// What a query needs to run: the storages of its terms, fetched once.
template <class... Items>
class QueryState {
 public:
  using Layout = detail::QueryLayout<typename detail::Flatten<detail::TypeList<>, Items...>::type>;

  explicit QueryState(World& world) {
    std::apply([&](auto&... s) { init_all(world, s...); }, states_);
    const ComponentId disabled = world.register_component<Disabled>();
    if (!Layout::mentions(disabled)) disabled_ = world.storage(disabled);
    const ComponentId internal = world.register_component<Internal>();
    if (!Layout::mentions(internal)) internal_ = world.storage(internal);
  }

  // A view for exclusive code; change filters compare with `last_run`.
  Query<Items...> query(World& world, Tick last_run = 0) const {
    return Query<Items...>(world, *this, last_run, world.change_tick());
  }

 private:
  template <class... S>
  void init_all(World& world, S&... states) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (Layout::template TermAt<I>::init(world, states), ...);
    }
    (std::index_sequence_for<S...>{});
  }

  friend class Query<Items...>;
  typename Layout::States states_{};
  // Per term: whether its storage matched the driving one at the versions seen last.
  struct Alignment {
    const ErasedStorage* first = nullptr;
    std::uint64_t first_version = ~0ull;
    std::uint64_t own_version = ~0ull;
    bool aligned = false;
  };
  mutable std::array<Alignment, Layout::count> alignment_{};
  const ErasedStorage* disabled_ = nullptr;  // null when the query mentions Disabled
  const ErasedStorage* internal_ = nullptr;  // null when the query mentions Internal
};

template <class... Items>
class Query {
  using Layout = typename QueryState<Items...>::Layout;
  using Slots = typename Layout::Slots;
  using Views = typename Layout::Views;
  static constexpr std::size_t no_driver = Layout::count;

 public:
  using Row = typename Layout::Row;

  Query(World& world, const QueryState<Items...>& state, Tick last_run, Tick this_run)
      : world_(&world), state_(&state), ticks_{last_run, this_run} {}

  class iterator {
   public:
    using value_type = Row;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    // Walks `entities` (the driving storage's dense array, or every live entity when no term
    // drives), at the positions listed in `positions` when given, else at every position.
    // `uniform`: every position matches and every term's slot is the position (see begin).
    iterator(const Query& query, const Views& views, const Entity* entities,
             const std::uint32_t* positions, std::size_t count, bool uniform = false)
        : views_(views),
          ticks_(query.ticks_),
          entities_(entities),
          positions_(positions),
          count_(count),
          uniform_(uniform) {
      disabled_ = detail::Hidden(query.state_->disabled_);
      internal_ = detail::Hidden(query.state_->internal_);
      settle();
    }
    [[gnu::always_inline]] Row operator*() const {
      if (uniform_) [[likely]]
        return fetch_uniform(views_, current_, entities_, ticks_);
      return fetch_row(views_, slots_, entities_[current_], ticks_);
    }
    [[gnu::always_inline]] iterator& operator++() {
      ++step_;
      settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return step_ >= count_; }

   private:
    // The uniform walk is marked likely: laid out as the straight path, it keeps the loop's
    // values in registers (measured: about 1.5x the plain loop instead of 2.5x).
    [[gnu::always_inline]] void settle() {
      if (uniform_) [[likely]] {
        current_ = static_cast<std::uint32_t>(step_);
        return;
      }
      settle_checked();
    }
    [[gnu::always_inline]] void settle_checked() {
      while (step_ < count_) {
        current_ = positions_ ? positions_[step_] : static_cast<std::uint32_t>(step_);
        const std::uint32_t index = entities_[current_].index;
        if (!disabled_.contains(index) && !internal_.contains(index) &&
            probe_row<Layout::first_driver>(views_, index, current_, slots_, ticks_))
          return;
        ++step_;
      }
    }

    Views views_{};
    detail::Ticks ticks_{};
    const Entity* entities_ = nullptr;
    const std::uint32_t* positions_ = nullptr;
    std::size_t count_ = 0;
    bool uniform_ = false;
    std::size_t step_ = 0;
    std::uint32_t current_ = 0;
    detail::Hidden disabled_;
    detail::Hidden internal_;
    Slots slots_{};
  };

  // The walk follows the first required term's storage, so that term needs no lookup. When
  // another required storage is much smaller, only the first storage's slots of that storage's
  // entities are walked.
  iterator begin() const {
    if constexpr (Layout::first_driver == no_driver) {
      collect_all_entities();
      return iterator(*this, views(), all_.data(), nullptr, all_.size());
    } else {
      const ErasedStorage* first = Layout::template TermAt<Layout::first_driver>::driver(
          std::get<Layout::first_driver>(state_->states_));
      const ErasedStorage* smallest = smallest_driver();
      if (smallest->size() * 8 >= first->size()) {
        bool uniform = false;
        const Views views = aligned_views(first, uniform);
        return iterator(*this, views, first->entities().data(), nullptr, first->size(), uniform);
      }
      positions_.clear();
      for (const Entity entity : smallest->entities()) {
        const std::uint32_t slot = first->slot_of_live(entity.index);
        if (slot != detail::npos) positions_.push_back(slot);
      }
      return iterator(*this, views(), first->entities().data(), positions_.data(),
                      positions_.size());
    }
  }
  std::default_sentinel_t end() const { return {}; }

  // The row of `entity`, or nothing when it does not match. One entity needs only a term's slot
  // and the arrays it reads: each term's view is made from its storage at the point of use, so
  // that what the term does not read is never loaded.
  Maybe<Row> get(Entity entity) const {
    Slots slots{};
    if (!matches(entity, slots)) return {};
    return [&]<std::size_t... J>(std::index_sequence<J...>)->Maybe<Row> {
      return Maybe<Row>(Row(Layout::template TermAt<Layout::data_index[J]>::fetch(
          Layout::template TermAt<Layout::data_index[J]>::view(
              std::get<Layout::data_index[J]>(state_->states_)),
          slots[Layout::data_index[J]], entity, ticks_)...));
    }
    (std::make_index_sequence<Layout::data_count>{});
  }
  bool contains(Entity entity) const {
    Slots slots{};
    return matches(entity, slots);
  }
  // The only row; nothing when there are none or several.
  Maybe<Row> single() const {
    iterator it = begin();
    if (it == end()) return {};
    Maybe<Row> row(*it);
    ++it;
    if (it != end()) return {};
    return row;
  }
  bool is_empty() const { return begin() == end(); }
  std::size_t count() const {
    std::size_t n = 0;
    for (iterator it = begin(); it != end(); ++it)
      ++n;
    return n;
  }

 private:
  // The views for a walk over all of `first`, with the storages that hold the same entities in
  // the same order marked aligned (no lookup per row). Entities spawned with one bundle give
  // such storages; the finding is kept until either storage's layout changes.
  // `uniform` tells whether the walk needs no check per row at all: every term is plain and
  // aligned (or drives), and nothing is hidden.
  Views aligned_views(const ErasedStorage* first, bool& uniform) const {
    Views out = views();
    bool all_aligned = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (mark_aligned<I>(std::get<I>(out), first, all_aligned), ...);
    }
    (std::make_index_sequence<Layout::count>{});
    uniform = Layout::all_plain && all_aligned && !detail::Hidden(state_->disabled_).size &&
              !detail::Hidden(state_->internal_).size;
    return out;
  }
  template <std::size_t I, class View>
  void mark_aligned(View& view, const ErasedStorage* first, bool& all_aligned) const {
    if constexpr (I != Layout::first_driver && requires { view.aligned; }) {
      const ErasedStorage* own = std::get<I>(state_->states_);
      auto& cache = state_->alignment_[I];
      if (cache.first_version != first->layout_version() ||
          cache.own_version != own->layout_version() || cache.first != first) {
        cache = {first, first->layout_version(), own->layout_version(), own->follows(*first)};
        // Holding the walked entities in another order: the world can lay it out again.
        if (!cache.aligned && own->size() >= first->size()) world_->request_alignment(first, own);
      }
      view.aligned = cache.aligned;
      all_aligned = all_aligned && cache.aligned;
    }
  }
  Views views() const {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Views(Layout::template TermAt<I>::view(std::get<I>(state_->states_))...);
    }
    (std::make_index_sequence<Layout::count>{});
  }
  const ErasedStorage* smallest_driver() const {
    const ErasedStorage* best = nullptr;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (consider(Layout::template TermAt<I>::driver(std::get<I>(state_->states_)), best), ...);
    }
    (std::make_index_sequence<Layout::count>{});
    return best;
  }
  static void consider(const ErasedStorage* candidate, const ErasedStorage*& best) {
    if (candidate && (!best || candidate->size() < best->size())) best = candidate;
  }
  void collect_all_entities() const {
    all_.clear();
    const Entities& entities = world_->entities();
    Entity entity;
    for (std::uint32_t i = 0; i < entities.capacity(); ++i) {
      if (entities.alive_at(i, entity)) all_.push_back(entity);
    }
  }
  // Whether `entity` is alive, not hidden and matches every term, each term's slot kept.
  [[gnu::always_inline]] bool matches(Entity entity, Slots& slots) const {
    if (!world_->contains(entity)) return false;
    const std::uint32_t index = entity.index;
    if (hides(state_->disabled_, index) || hides(state_->internal_, index)) return false;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (Layout::template TermAt<I>::template probe<false>(
                  Layout::template TermAt<I>::view(std::get<I>(state_->states_)), index, 0,
                  slots[I], ticks_) &&
              ...);
    }
    (std::make_index_sequence<Layout::count>{});
  }
  static bool hides(const ErasedStorage* marker, std::uint32_t index) {
    return marker && marker->slot_of_live(index) != detail::npos;
  }
  template <std::size_t D>
  [[gnu::always_inline]] static bool probe_row(const Views& views, std::uint32_t index,
                                               std::uint32_t position, Slots& slots,
                                               const detail::Ticks& ticks) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (Layout::template TermAt<I>::template probe<I == D>(std::get<I>(views), index,
                                                                 position, slots[I], ticks) &&
              ...);
    }
    (std::make_index_sequence<Layout::count>{});
  }
  [[gnu::always_inline]] static Row fetch_uniform(const Views& views, std::uint32_t position,
                                                  const Entity* entities,
                                                  const detail::Ticks& ticks) {
    return [&]<std::size_t... J>(std::index_sequence<J...>)->Row {
      return Row(Layout::template TermAt<Layout::data_index[J]>::fetch(
          std::get<Layout::data_index[J]>(views), position, entities[position], ticks)...);
    }
    (std::make_index_sequence<Layout::data_count>{});
  }
  [[gnu::always_inline]] static Row fetch_row(const Views& views, const Slots& slots, Entity entity,
                                              const detail::Ticks& ticks) {
    return [&]<std::size_t... J>(std::index_sequence<J...>)->Row {
      return Row(Layout::template TermAt<Layout::data_index[J]>::fetch(
          std::get<Layout::data_index[J]>(views), slots[Layout::data_index[J]], entity, ticks)...);
    }
    (std::make_index_sequence<Layout::data_count>{});
  }

  World* world_;
  const QueryState<Items...>* state_;
  detail::Ticks ticks_;
  mutable std::vector<Entity> all_;
  mutable std::vector<std::uint32_t> positions_;
};

}  // namespace ecs
