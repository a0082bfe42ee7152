/*
 * Fetches OpenRouter's model list, keeps the models that can call tools, and puts them in the
 * shared models cache and in a file in the data folder. openrouter_refresh_models decides whether
 * a refresh is due and starts it as a job; the job blocks on the fetch coroutine and then stores
 * the outcome. A failed fetch changes only the cache's error, so the earlier list stays and a
 * later request may try again at once. A running mark keeps openrouter_refresh_models from
 * starting a second job beside the first. The clock and the job starter can be swapped, both
 * behind one lock.
 */
#include "agent/jobs/openrouter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "agent/account/models.h"
#include "agent/account/settings.h"
#include "agent/jobs/job.h"
#include "agent/wake/pane_wake_hook.h"
#include "fetch.h"

namespace corvella::agent::jobs {

namespace {

constexpr std::chrono::seconds list_limit{15};

// An empty function in either member stands for the default: the steady clock, or a job started
// with spawn_job.
struct RefreshCell {
  std::mutex lock;
  MonotonicClock clock;
  ModelsJobStarter starter;
};

// Allocated once and never deleted, so a job thread still running while the process exits can't
// meet a destroyed mutex.
RefreshCell& refresh_cell() {
  static RefreshCell* cell = new RefreshCell;
  return *cell;
}

// The clock is copied under the lock and called after it is released, so a clock that itself
// reaches set_openrouter_clock can't deadlock.
std::chrono::steady_clock::time_point monotonic_now() {
  MonotonicClock clock;
  {
    auto& cell = refresh_cell();
    std::lock_guard guard(cell.lock);
    clock = cell.clock;
  }
  return clock ? clock() : std::chrono::steady_clock::now();
}

// A missing outer key ends the walk with null, which holds_text and price_of take as "not given".
const json::Value* path(const json::Value& object, std::string_view outer, std::string_view inner) {
  const json::Value* first = detail::member(object, outer);
  return first ? detail::member(*first, inner) : nullptr;
}

// Text of blanks alone gives an empty string. For " a b ", first is 1 and last is 3, so three
// characters from 1 on remain: "a b".
std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// Matches whole items, case included. A missing list, or a value that isn't an array, counts as
// not holding the text.
bool holds_text(const json::Value* list, std::string_view text) {
  if (!list || !list->is_array()) return false;
  for (const auto& item : *list) {
    if (item.is_string() && item.get_ref<const std::string&>() == text) return true;
  }
  return false;
}

// A negative, fractional or quoted length gives no window. One past 32 bits is capped: 4294967296
// becomes 4294967295, where the cast alone would make it 0.
std::optional<std::uint32_t> window_of(const json::Value* length) {
  if (!length || !length->is_number_unsigned()) return std::nullopt;
  const auto tokens = length->get<std::uint64_t>();
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(tokens, std::numeric_limits<std::uint32_t>::max()));
}

// A price per input token, as OpenRouter writes it ("0.000003"), per million input tokens.
std::optional<double> price_of(const json::Value* prompt) {
  if (!prompt || !prompt->is_string()) return std::nullopt;
  const std::string& text = prompt->get_ref<const std::string&>();
  double per_token = 0;
  // The whole text must be a number, so "0.01 USD" and an empty text give no price. from_chars
  // also reads "inf" and "nan", which is why the finite check is needed.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), per_token);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(per_token) ||
      per_token < 0)
    return std::nullopt;
  // Reading the text six decimal places on gives the exact rounding of the written price
  // ("0.000003" is 3, where 0.000003 * 1e6 is not).
  if (text.find_first_of("eE") == std::string::npos) {
    // "0.000003" becomes "0.000003e6" and is rounded once, to 3. A text that already has an
    // exponent can't take a second one, so it goes to the multiplication below.
    const std::string shifted = text + "e6";
    double per_million = 0;
    const auto [shifted_end, shifted_error] =
        std::from_chars(shifted.data(), shifted.data() + shifted.size(), per_million);
    if (shifted_error == std::errc() && shifted_end == shifted.data() + shifted.size() &&
        std::isfinite(per_million))
      return per_million;
  }
  // Reached for texts such as "3e-6". The product of a huge but finite price can overflow to
  // infinity, so it is checked again.
  const double per_million = per_token * 1'000'000;
  if (!std::isfinite(per_million)) return std::nullopt;
  return per_million;
}

// Only the first ": " splits: "Acme: Model: Large" gives maker "Acme" and name "Model: Large".
// Without one the maker is left alone, and an id such as "acme/m:free" stays whole because no
// space follows its colon.
void split_name(std::string_view text, harness::ModelEntry& entry) {
  const auto colon = text.find(": ");
  if (colon == std::string_view::npos) {
    entry.name = trimmed(text);
    return;
  }
  entry.maker = trimmed(text.substr(0, colon));
  entry.name = trimmed(text.substr(colon + 2));
}

// Returns whether a job was started; on false nothing will clear the running mark, so the caller
// has to. The folder is captured by value because the job can outlive the caller's reference.
bool start_models_job(const std::filesystem::path& folder) {
  ModelsJobStarter starter;
  {
    auto& cell = refresh_cell();
    std::lock_guard guard(cell.lock);
    starter = cell.starter;
  }
  if (starter) return starter(folder);
  return spawn_job(std::string(models_thread_name), [folder] { refresh_openrouter_models(folder); })
      .has_value();
}

// The flag is set before the wake, so a pane that looks when it wakes finds the change.
void finish_refresh() {
  account::models_changed().store(true, std::memory_order_release);
  wake_pane_now();
}

using ListOutcome = std::expected<std::vector<harness::ModelEntry>, std::string>;

void store_list(const std::filesystem::path& folder, ListOutcome outcome) {
  // The file is written while the list is still whole, since the cache step below moves it away. A
  // failed write doesn't keep the list out of the cache.
  if (outcome) (void)write_models_file(folder, *outcome);
  // Read before entering the cache callback, so the refresh cell's lock is never taken inside it.
  const auto now = monotonic_now();
  account::with_models_cache([&](account::ModelsCache& cache) {
    if (outcome) {
      cache.fetched_at = now;
      cache.models = std::move(*outcome);
      cache.error.reset();
    } else {
      cache.error = std::move(outcome.error());
    }
  });
}

}  // namespace

std::string openrouter_base_url() {
  const char* setting = std::getenv("CORVELLA_OPENROUTER_URL");
  // An empty variable counts as unset.
  std::string base = setting && *setting ? setting : std::string(openrouter_default_url);
  while (base.ends_with('/'))
    base.pop_back();
  return base;
}

// An empty result means "leave this element out", not that the list failed. Tool support and a
// usable id are required; the other fields may be missing or of the wrong type.
std::optional<harness::ModelEntry> deserialize_openrouter_model(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  const json::Value* parameters = detail::member(element, "supported_parameters");
  if (!holds_text(parameters, "tools")) return std::nullopt;
  const json::Value* id = detail::member(element, "id");
  if (!id || !id->is_string()) return std::nullopt;
  harness::ModelEntry entry;
  entry.harness = account::openrouter_kind;
  entry.id = trimmed(id->get_ref<const std::string&>());
  // Checked after trimming, so an id of blanks alone is dropped, and so is "a/b:batch" with a
  // space behind it.
  if (entry.id.empty() || entry.id.ends_with(":batch")) return std::nullopt;
  const json::Value* name = detail::member(element, "name");
  // Without a name the id is split instead. That view points into entry.id, which holds because
  // split_name writes only the maker and the name.
  split_name(name && name->is_string() ? std::string_view(name->get_ref<const std::string&>())
                                       : std::string_view(entry.id),
             entry);
  entry.window = window_of(detail::member(element, "context_length"));
  entry.price = price_of(path(element, "pricing", "prompt"));
  entry.images = holds_text(path(element, "architecture", "input_modalities"), "image");
  if (const json::Value* efforts = path(element, "reasoning", "supported_efforts");
      efforts && efforts->is_array()) {
    std::vector<std::string> texts;
    for (const auto& effort : *efforts) {
      if (effort.is_string()) texts.push_back(effort.get<std::string>());
    }
    entry.efforts = normalize_efforts(texts);
  }
  return entry;
}

asio::awaitable<std::expected<std::vector<harness::ModelEntry>, std::string>>
fetch_openrouter_models() {
  // Named before the co_await: g++ 12 destroys a braced temporary argument of a coroutine twice.
  detail::CappedGet get{openrouter_base_url() + std::string(openrouter_models_path), std::nullopt,
                        list_limit, openrouter_body_limit, false};
  auto answer = co_await detail::capped_get(detail::make_job_client(), std::move(get));
  // A request that never reached OpenRouter is told as such, not by the client's own words
  // ("Http client error: Failed to connect to ...").
  if (!answer) {
    if (answer.error().fault == detail::FetchFault::unsent)
      co_return std::unexpected(std::string("no connection."));
    co_return std::unexpected(std::move(answer.error().text));
  }
  if (!answer->succeeded()) {
    co_return std::unexpected(fmt::format("OpenRouter answered {} {}", answer->status,
                                          detail::reason_phrase(answer->status)));
  }
  // A repeated key doesn't fail the answer: {"id":"a","id":"b"} reads as "b".
  auto parsed = json::parse(answer->body, {.duplicates = json::Duplicates::keep_last});
  if (!parsed) co_return std::unexpected(parsed.error().text());
  std::vector<harness::ModelEntry> models;
  const json::Value* data = detail::member(*parsed, "data");
  // JSON without a "data" array counts as a successful, empty list, not as an error.
  if (!data || !data->is_array()) co_return models;
  for (const auto& element : *data) {
    if (auto entry = deserialize_openrouter_model(element)) models.push_back(std::move(*entry));
  }
  co_return models;
}

void openrouter_refresh_models(const std::filesystem::path& folder) {
  const auto now = monotonic_now();
  // Stays false while the cache has no time of an earlier success, so such a call goes on to start
  // a job.
  bool fresh = false;
  account::with_models_cache([&](account::ModelsCache& cache) {
    // A clock that reads earlier than the last success counts as fresh too.
    fresh = cache.fetched_at &&
            (now < *cache.fetched_at || now - *cache.fetched_at < openrouter_refresh_interval);
  });
  if (fresh) return;
  auto& running = account::models_refreshing();
  // Reads and sets the mark in one step, so of two callers arriving together only one goes on.
  if (running.exchange(true)) return;
  // A job that never started can't clear the mark, and a mark left set would turn away each later
  // refresh.
  if (!start_models_job(folder)) running.store(false, std::memory_order_release);
}

void refresh_openrouter_models(const std::filesystem::path& folder) {
  // Declared first and so destroyed last: the store below is done before the end of the refresh is
  // announced.
  RunningMarkGuard guard(account::models_refreshing(), finish_refresh);
  std::optional<ListOutcome> fetched = block_on(fetch_openrouter_models());
  // An empty optional means block_on produced no outcome at all. It becomes an ordinary error, so
  // store_list has just two cases to handle.
  if (!fetched) fetched = ListOutcome(std::unexpected(std::string("couldn't start its runtime")));
  store_list(folder, std::move(*fetched));
}

std::expected<void, std::string> write_models_file(const std::filesystem::path& folder,
                                                   const std::vector<harness::ModelEntry>& models) {
  if (folder.empty()) return std::unexpected(std::string("no data folder"));
  return account::replace_private_file(folder, account::models_file_name,
                                       account::write_models_json(models));
}

// An empty clock brings back the steady clock. Times already in the cache stay as they are and are
// compared with the new clock.
void set_openrouter_clock(MonotonicClock clock) {
  auto& cell = refresh_cell();
  std::lock_guard guard(cell.lock);
  cell.clock = std::move(clock);
}

// A starter that returns true takes on running refresh_openrouter_models, whose end clears the
// running mark. Returning false makes openrouter_refresh_models clear it.
void set_models_job_starter(ModelsJobStarter starter) {
  auto& cell = refresh_cell();
  std::lock_guard guard(cell.lock);
  cell.starter = std::move(starter);
}

}  // namespace corvella::agent::jobs
