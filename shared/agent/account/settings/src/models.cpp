/*
 * Keeps the OpenRouter model list in memory, turns model lists into JSON and back, and gathers the
 * choices a chat starts with. The list is read from its file on first use; after that the copy in
 * memory counts, and a refresh changes it through with_models_cache. The cache, its two flags and
 * the installed key reader live in one process-wide cell, with separate locks for the cache and
 * the reader. An unreadable file, credential or setting is not reported but gives an empty list,
 * no key or the defaults.
 */
#include "agent/account/models.h"

#include <cmath>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "agent/account/secrets.h"
#include "core/names.h"
#include "system/credentials.h"
#include "system/file_read.h"

namespace corvella::agent::account {
namespace {

using json::Reader;
using json::Result;

// The position of a key is the case number in read_model, so the two must change together.
// write_models_json writes the same names.
constexpr std::array<std::string_view, 9> model_keys = {
    "harness", "id", "name", "maker", "note", "window", "price", "images", "efforts"};

// Stores a value that was read, or passes its error on and leaves the field as it was.
template <class T>
Result<void> model_into(Result<T> read, T& field) {
  if (!read) return std::unexpected(read.error());
  field = std::move(*read);
  return {};
}

// Null is a valid value here and clears the field; anything else must read as the wanted type.
template <class T>
Result<void> read_optional(Reader& reader, std::optional<T>& field, auto&& read_value) {
  if (reader.at_null()) {
    field.reset();
    return reader.read_null();
  }
  auto value = read_value();
  if (!value) return std::unexpected(value.error());
  field = *value;
  return {};
}

Result<ModelInfo> read_model(Reader& reader) {
  ModelInfo model;
  auto read = json::read_record(
      reader, {"ModelInfo", model_keys, 0}, [&](std::size_t index) -> Result<void> {
        switch (index) {
          case 0:
            return model_into(harness_id_of(reader), model.harness);
          case 1:
            return model_into(reader.read_string(), model.id);
          case 2:
            return model_into(reader.read_string(), model.name);
          case 3:
            return model_into(reader.read_string(), model.maker);
          case 4:
            return model_into(reader.read_string(), model.note);
          case 5:
            return read_optional(reader, model.window, [&] { return reader.read_u32(); });
          case 6:
            return read_optional(reader, model.price, [&] { return reader.read_f64(); });
          case 7:
            return model_into(reader.read_bool(), model.images);
          // Index 8, "efforts", is the one key left for this branch.
          default:
            return reader.read_strings(model.efforts);
        }
      });
  if (!read) return std::unexpected(read.error());
  return model;
}

// The flags are atomic so that they can be read and set without the lock, which guards the cache
// alone.
struct CacheCell {
  std::mutex lock;
  ModelsCache cache;
  std::atomic<bool> refreshing = false;
  std::atomic<bool> changed = false;
  std::mutex key_reader_lock;
  OpenRouterKeyReader key_reader;
};

CacheCell& cache_cell() {
  static CacheCell cell;
  return cell;
}

// A missing folder, an unreadable file and broken JSON all give an empty list, which
// load_models_cache then keeps as already read.
std::vector<ModelInfo> read_models_file(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  // Read close-on-exec: a child started on another thread meanwhile never holds the file.
  auto bytes = corvella_system::read_file(folder / models_file_name);
  if (!bytes) return {};
  auto models = read_models_json(*bytes);
  return models ? std::move(*models) : std::vector<ModelInfo>{};
}

// The key as one credential, read under the credential lock.
std::optional<std::string> stored_openrouter_key() {
  std::lock_guard guard(credential_lock());
  auto entry = corvella_system::open_entry(openrouter_entry_name);
  if (!entry) return std::nullopt;
  auto text = entry->read();
  if (!text) return std::nullopt;
  return std::move(*text);
}

// An empty text counts as blank too, since no character other than white space is found in it.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

std::string_view harness_id_text(std::uint8_t kind) {
  return core::harness_ids[kind > harness::opencode_kind ? harness::opencode_kind : kind];
}

// An unknown id is an error and not a default, so one such entry makes read_models_json reject the
// whole list.
json::Result<std::uint8_t> harness_id_of(json::Reader& reader) {
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  if (auto kind = core::harness_number(*text)) return *kind;
  return std::unexpected(reader.error(
      fmt::format("unknown harness `{}`, expected one of corvella, claude-code, codex, copilot, "
                  "opencode, openrouter",
                  *text)));
}

// All or nothing: the first bad element ends the read with its error, and the models read before
// it are dropped.
std::expected<std::vector<ModelInfo>, std::string> read_models_json(std::string_view bytes) {
  Reader reader(bytes, {.duplicates = json::Duplicates::keep_all});
  std::vector<ModelInfo> models;
  auto fail = [](const json::Error& error) { return std::unexpected(error.text()); };
  if (auto begun = reader.begin_array(); !begun) return fail(begun.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto model = read_model(reader);
    if (!model) return fail(model.error());
    models.push_back(std::move(*model));
  }
  if (auto end = reader.finish(); !end) return fail(end.error());
  return models;
}

std::string write_models_json(const std::vector<ModelInfo>& models) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const auto& model : models) {
    writer.begin_object();
    writer.key("harness").string(harness_id_text(model.harness));
    writer.key("id").string(model.id);
    writer.key("name").string(model.name);
    writer.key("maker").string(model.maker);
    writer.key("note").string(model.note);
    writer.key("window");
    model.window ? writer.u64(*model.window) : writer.null();
    writer.key("price");
    // JSON has no way to write infinity or NaN, so such a price is written as null and reads back
    // as none.
    model.price&& std::isfinite(*model.price) ? writer.f64(*model.price) : writer.null();
    writer.key("images").boolean(model.images);
    writer.key("efforts").begin_array();
    for (const auto& effort : model.efforts)
      writer.string(effort);
    writer.end_array();
    writer.end_object();
  }
  writer.end_array();
  return out;
}

// The function runs under the cache lock, which is not recursive: calling load_models_cache or
// with_models_cache inside it would deadlock.
void with_models_cache(const std::function<void(ModelsCache&)>& change) {
  auto& cell = cache_cell();
  std::lock_guard guard(cell.lock);
  change(cell.cache);
}

std::atomic<bool>& models_refreshing() {
  return cache_cell().refreshing;
}
std::atomic<bool>& models_changed() {
  return cache_cell().changed;
}

CachedModels load_models_cache(const std::filesystem::path& folder) {
  auto& cell = cache_cell();
  std::lock_guard guard(cell.lock);
  // The file is read once; afterwards the refresh replaces the list in memory.
  if (!cell.cache.models) cell.cache.models = read_models_file(folder);
  // The list is set by now, even if empty, so an empty file is not read again. The folder of the
  // first call decides, and later calls with another one still get this list.
  CachedModels cached{*cell.cache.models, {}};
  if (!cached.models.empty()) return cached;
  // An old error is hidden while a refresh runs. With an empty list, the failure text appears only
  // when an error is kept and nothing is refreshing; otherwise the loading text does.
  if (!cell.refreshing.load() && cell.cache.error) {
    cached.status = fmt::format("{}{}", models_failed_text, *cell.cache.error);
  } else {
    cached.status = models_loading_text;
  }
  return cached;
}

Choice choice_for(const std::array<Choice, harness::harness_kind_count>& choices,
                  std::uint8_t kind) {
  Choice choice = choices[kind > harness::opencode_kind ? harness::opencode_kind : kind];
  // OpenRouter gets the default model when none was chosen; the other settings of the choice are
  // kept. For the other kinds a blank model passes through.
  if (kind == openrouter_kind && is_blank(choice.model)) {
    choice.model = openrouter_default_model;
  }
  return choice;
}

// An empty reader brings back the stored credential as the source of the key.
void set_openrouter_key_reader(OpenRouterKeyReader reader) {
  auto& cell = cache_cell();
  std::lock_guard guard(cell.key_reader_lock);
  cell.key_reader = std::move(reader);
}

HarnessSetup harness_choices(const std::filesystem::path& folder) {
  Saved saved = load_settings(folder);
  HarnessSetup setup;
  OpenRouterKeyReader reader;
  {
    auto& cell = cache_cell();
    std::lock_guard guard(cell.key_reader_lock);
    // Copied under the lock and called after it, so a slow reader holds up nobody and may install
    // another one.
    reader = cell.key_reader;
  }
  auto key = reader ? reader() : stored_openrouter_key();
  // An empty key leaves the setup's field untouched. A key of spaces alone does get through here
  // and is turned down by the OpenRouter harness in ready().
  if (key && !key->empty()) setup.openrouter_api_key = std::move(*key);
  // The choices come in kind order and kinds above 5 share the last place, so with both 5 and 9
  // saved, the choice for 9 wins.
  for (auto& [kind, choice] : saved.choices) {
    setup.harnesses[kind > harness::opencode_kind ? harness::opencode_kind : kind] =
        std::move(choice);
  }
  // With no saved value, web search is on and the harness is corvella's own.
  setup.web_search = saved.web.value_or(true);
  setup.harness = saved.harness.value_or(corvella_kind);
  return setup;
}

// Emptying the cache also unsets the list, so the next load reads the file again. An installed key
// reader stays.
void reset_models_cache_for_tests() {
  auto& cell = cache_cell();
  {
    std::lock_guard guard(cell.lock);
    cell.cache = {};
  }
  cell.refreshing = false;
  cell.changed = false;
}

}  // namespace corvella::agent::account
