// Loading a catalog text into sorted entries, searching them, and the holder's own changes.
#include "gantry/core/catalog/catalog.h"

#include <fmt/format.h>

#include "gantry/core/catalog/providers.h"
#include "json/debug_quote.h"

namespace gantry_core::catalog {

namespace {

// Provider-name aliases of the public catalog format, applied to section keys only.
constexpr std::pair<std::string_view, std::string_view> provider_aliases[] = {
    {"azure", "azure.openai"},         {"google", "gcp.gemini"},   {"google-vertex", "vertexai"},
    {"amazon-bedrock", "aws_bedrock"}, {"togetherai", "together"}, {"moonshotai", "moonshot"},
    {"xiaomi", "xiaomimimo"},          {"ollama-cloud", "ollama"}, {"github-copilot", "copilot"},
};

// The result is a view of either the static table or the caller's own key, so the key must outlive
// it. For example "togetherai" becomes "together", while a key the table lacks comes back as it
// is. Two section keys can resolve to one provider; load_builtin_catalog then merges their rows.
std::string_view resolve_alias(std::string_view key) {
  for (const auto& [alias, id] : provider_aliases) {
    if (alias == key) return id;
  }
  return key;
}

// Byte order, a prefix first; std::string_view's comparison is exactly that.
int compare_pair(const Entry& entry, std::string_view provider_id, std::string_view model_id) {
  // The model ids decide only between entries of the same provider. Catalog entries are kept
  // sorted in this order, and search_catalog_entries depends on it, so changing the comparison
  // means changing both insertion and lookup.
  if (int c = entry.provider_id().compare(provider_id); c != 0) return c;
  return entry.model_id().compare(model_id);
}

// Members of an object in text order; a key given twice keeps its first place and last value.
using Members = std::vector<std::pair<std::string, std::string_view>>;

// Collects the members without parsing their values, so a bad value further down can be reported
// by itself later. The values are views, so the text they point into must outlive the list; the
// reader need not.
json::Result<void> read_members(json::Reader& reader, Members& out) {
  if (auto r = reader.begin_object(); !r) return r;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    auto value = reader.raw_value();
    if (!value) return std::unexpected(value.error());
    // Looks for the key among those already taken, so {"a":1,"b":2,"a":3} yields a=3, then b=2.
    // `same` has to be used before the list grows again, because emplace_back may invalidate it.
    auto same =
        std::find_if(out.begin(), out.end(), [&](const auto& m) { return m.first == **key; });
    if (same != out.end()) {
      same->second = *value;
    } else {
      out.emplace_back(std::move(**key), *value);
    }
  }
}

// A section: {"models": {...}} with other members skipped, or [{...}]. Absent `models` (missing
// or null) gives nullopt.
json::Result<std::optional<Members>> read_section(std::string_view text) {
  // An error and an absent `models` are different results here, yet load_builtin_catalog skips the
  // section with the same reason for both.
  json::Reader reader(text, json::ReadOptions{json::Duplicates::keep_last});
  std::optional<Members> models;
  // Shared by the object and the array form. A null is consumed but leaves `models` unset, while
  // an empty object sets it to an empty list, which is a valid section without rows.
  auto read_models = [&]() -> json::Result<void> {
    if (reader.at_null()) return reader.read_null();
    Members members;
    if (auto r = read_members(reader, members); !r) return r;
    models = std::move(members);
    return {};
  };
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  // The array form must hold exactly one element, the models object itself: [] fails on the
  // length, and a second element fails as trailing characters.
  if (*token == json::Token::array) {
    if (auto r = reader.begin_array(); !r) return std::unexpected(r.error());
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.invalid_length(0, "struct Section with 1 element"));
    if (auto r = read_models(); !r) return std::unexpected(r.error());
    more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(reader.error("trailing characters"));
    return models;
  }
  if (auto r = reader.begin_object("struct Section"); !r) return std::unexpected(r.error());
  // The reader is set to tolerate repeated keys, so a repeated "models" has to be caught here by
  // hand.
  bool seen = false;
  for (;;) {
    auto key = reader.next_key_view();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key != "models") {
      // The value must be consumed even though it is not used; otherwise the next key read would
      // start in the middle of it.
      if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
      continue;
    }
    if (seen) return std::unexpected(reader.duplicate_field("models"));
    seen = true;
    if (auto r = read_models(); !r) return std::unexpected(r.error());
  }
  return models;
}

// The loader's own checks of a row against its section's provider.
std::optional<std::string> row_refusal(const Row& row, std::string_view provider_id) {
  // A row that names a wire format is accepted only if its provider has a built-in description for
  // that format. A row without one passes this check, and the returned text becomes the reason in
  // the skipped list.
  if (row.gantry.format) {
    bool served = false;
    switch (*row.gantry.format) {
      case WireFormat::gemini:
        served = provider_id == gemini_provider_id;
        break;
      case WireFormat::anthropic:
        served = builtin_dialects(provider_id).has_value();
        break;
      case WireFormat::openai:
        served = builtin_openai_dialect(provider_id).has_value();
        break;
    }
    if (!served) {
      return fmt::format("`gantry.format`: `{}` speaks no {} endpoint in this build", provider_id,
                         name(*row.gantry.format));
    }
  }
  // This check is independent of `gantry.format`: a row that names no format can still be refused
  // because of the package it names.
  if (row.provider && row.provider->npm == "@ai-sdk/google" && provider_id != gemini_provider_id) {
    return fmt::format(
        "`provider.npm`: `{}` serves the model on Google's API, which this build reaches only at "
        "Gemini itself",
        provider_id);
  }
  return std::nullopt;
}

// ---- merging ----

template <class T>
void take_later(std::optional<T>& earlier, const std::optional<T>& later) {
  // An absent later value means "nothing said", so a merge can replace a value but not clear it: 5
  // merged with nothing stays 5, and 5 merged with 7 becomes 7.
  if (later) earlier = later;
}

// Merges rate by rate, so a later row that gives only `output` keeps the earlier `input`.
void merge_rates(Rates& earlier, const Rates& later) {
  take_later(earlier.input, later.input);
  take_later(earlier.output, later.output);
  take_later(earlier.cache_read, later.cache_read);
  take_later(earlier.cache_write, later.cache_write);
  take_later(earlier.reasoning, later.reasoning);
  take_later(earlier.input_audio, later.input_audio);
  take_later(earlier.output_audio, later.output_audio);
}

// Merges objects member by member and recursively; whatever else meets is replaced whole, arrays
// included. {"a":{"x":1,"y":2}} merged with {"a":{"y":3}} gives {"a":{"x":1,"y":3}}. A later null
// overwrites the member with null and does not remove it.
void merge_body(json::Value& earlier, const json::Value& later) {
  if (!earlier.is_object() || !later.is_object()) {
    earlier = later;
    return;
  }
  for (const auto& [key, value] : later.items()) {
    auto found = earlier.find(key);
    if (found == earlier.end()) {
      earlier[key] = value;
    } else if (found->is_object() && value.is_object()) {
      merge_body(*found, value);
    } else {
      *found = value;
    }
  }
}

// Scalars follow take_later, the body merges deeply, and headers merge by name: a later header
// replaces the one of the same name and the others stay.
void merge_override(ProviderOverride& earlier, const ProviderOverride& later) {
  take_later(earlier.npm, later.npm);
  take_later(earlier.api, later.api);
  take_later(earlier.shape, later.shape);
  if (later.body) {
    if (earlier.body) {
      merge_body(*earlier.body, *later.body);
    } else {
      earlier.body = later.body;
    }
  }
  for (const auto& [name, value] : later.headers)
    earlier.headers.insert_or_assign(name, value);
}

// Distinguishes "no override yet", where the later one is copied whole, from two overrides, which
// merge field by field.
void merge_optional_override(std::optional<ProviderOverride>& earlier,
                             const std::optional<ProviderOverride>& later) {
  if (!later) return;
  if (!earlier) {
    earlier = later;
    return;
  }
  merge_override(*earlier, *later);
}

// Each fact is replaced as a unit, without merging inside it. A fact added to Facts needs a line
// here, or a later row's value for it is dropped in a merge.
void merge_facts(Facts& earlier, const Facts& later) {
  take_later(earlier.format, later.format);
  take_later(earlier.reasoning_default, later.reasoning_default);
  take_later(earlier.reasoning_control, later.reasoning_control);
  take_later(earlier.cache, later.cache);
  take_later(earlier.sampling, later.sampling);
  take_later(earlier.reasoning_field, later.reasoning_field);
  take_later(earlier.adaptive_thinking, later.adaptive_thinking);
  take_later(earlier.thinking_off, later.thinking_off);
  take_later(earlier.mid_conversation_system, later.mid_conversation_system);
  take_later(earlier.rejects_forced_tool_choice, later.rejects_forced_tool_choice);
  take_later(earlier.binds_context, later.binds_context);
  take_later(earlier.prompt_cache_options, later.prompt_cache_options);
  take_later(earlier.chat_tools, later.chat_tools);
  take_later(earlier.prefill, later.prefill);
  take_later(earlier.pinned, later.pinned);
}

// The order of the names is fixed by the code. No flag set gives an empty list, which merge_row
// reads as "nothing said" for that direction.
std::vector<std::string> modality_names(const Modalities& m) {
  std::vector<std::string> names;
  if (m.text) names.emplace_back("text");
  if (m.image) names.emplace_back("image");
  if (m.audio) names.emplace_back("audio");
  if (m.video) names.emplace_back("video");
  if (m.pdf) names.emplace_back("pdf");
  return names;
}

// The dialects are tried in this order and the first match decides. A provider with none of them
// gives no format, so the row made from its spec leaves `gantry.format` unset.
std::optional<WireFormat> format_of(const ProviderId& provider) {
  if (provider.openai_dialect()) return WireFormat::openai;
  if (provider.anthropic_dialect()) return WireFormat::anthropic;
  if (provider.is_gemini()) return WireFormat::gemini;
  return std::nullopt;
}

}  // namespace

// Gives a one-line form for the load fault message, such as Skipped { path: "x", reason:
// UnknownVendor }. A reason that is not Invalid prints as UnknownVendor, so a new kind of reason
// needs its own branch.
std::string debug_text(const Skipped& skipped) {
  std::string out = "Skipped { path: ";
  json::append_debug_quoted(out, skipped.path);
  out += ", reason: ";
  if (const auto* invalid = std::get_if<Skipped::Invalid>(&skipped.reason)) {
    out += "Invalid(";
    json::append_debug_quoted(out, invalid->text);
    out += ')';
  } else {
    out += "UnknownVendor";
  }
  out += " }";
  return out;
}

// Changes `earlier` in place and only reads `later`. Optional fields follow take_later; the nested
// parts below have rules of their own. A field added to Row must be added here, or a merge
// silently keeps the earlier value.
void merge_row(Row& earlier, const Row& later) {
  take_later(earlier.name, later.name);
  take_later(earlier.description, later.description);
  take_later(earlier.family, later.family);
  take_later(earlier.kind, later.kind);
  take_later(earlier.canonical_model_id, later.canonical_model_id);
  take_later(earlier.reasoning, later.reasoning);
  take_later(earlier.reasoning_options, later.reasoning_options);
  take_later(earlier.tool_call, later.tool_call);
  take_later(earlier.structured_output, later.structured_output);
  take_later(earlier.temperature, later.temperature);
  take_later(earlier.attachment, later.attachment);
  take_later(earlier.interleaved, later.interleaved);
  // Input and output are taken separately, and an empty later list keeps the earlier one. Earlier
  // input [text] with later input [] and output [text, image] keeps [text] as input and takes the
  // new output.
  if (later.modalities) {
    if (!earlier.modalities) {
      earlier.modalities = later.modalities;
    } else {
      if (!later.modalities->input.empty()) earlier.modalities->input = later.modalities->input;
      if (!later.modalities->output.empty()) earlier.modalities->output = later.modalities->output;
    }
  }
  take_later(earlier.limit.context, later.limit.context);
  take_later(earlier.limit.input, later.limit.input);
  take_later(earlier.limit.output, later.limit.output);
  Cost& cost = earlier.cost;
  take_later(cost.input, later.cost.input);
  take_later(cost.output, later.cost.output);
  take_later(cost.cache_read, later.cost.cache_read);
  take_later(cost.cache_write, later.cost.cache_write);
  take_later(cost.reasoning, later.cost.reasoning);
  take_later(cost.input_audio, later.cost.input_audio);
  take_later(cost.output_audio, later.cost.output_audio);
  // The tier list is replaced as a whole, since tiers of two rows are not matched with each other;
  // the over-200k rates below do merge one by one.
  take_later(cost.tiers, later.cost.tiers);
  if (later.cost.context_over_200k) {
    if (cost.context_over_200k) {
      merge_rates(*cost.context_over_200k, *later.cost.context_over_200k);
    } else {
      cost.context_over_200k = later.cost.context_over_200k;
    }
  }
  take_later(earlier.knowledge, later.knowledge);
  take_later(earlier.release_date, later.release_date);
  take_later(earlier.last_updated, later.last_updated);
  take_later(earlier.open_weights, later.open_weights);
  take_later(earlier.status, later.status);
  merge_optional_override(earlier.provider, later.provider);
  if (later.experimental) {
    if (!earlier.experimental) {
      earlier.experimental = later.experimental;
    } else {
      for (const auto& [name, mode] : later.experimental->modes) {
        // try_emplace copies the mode in when the name is new and leaves an existing one
        // untouched, so only a name present on both sides goes on to the field merge.
        auto [at, fresh] = earlier.experimental->modes.try_emplace(name, mode);
        if (fresh) continue;
        Mode& kept = at->second;
        if (mode.cost) {
          if (kept.cost) {
            merge_rates(*kept.cost, *mode.cost);
          } else {
            kept.cost = mode.cost;
          }
        }
        merge_optional_override(kept.provider, mode.provider);
      }
    }
  }
  merge_facts(earlier.gantry, later.gantry);
}

// Binary search over entries sorted by compare_pair. When nothing matches, the index is where an
// entry for the pair must be inserted to keep the order, which both load_builtin_catalog and
// insert_spec use. In [A, C, E] a search for D narrows to C and gives index 2.
SearchResult search_catalog_entries(std::span<const Entry> entries, std::string_view provider_id,
                                    std::string_view model_id) {
  // The last comparison reads entries[low] without a check, so an empty span has to leave here.
  if (entries.empty()) return {false, 0};
  std::size_t low = 0;
  std::size_t size = entries.size();
  while (size > 1) {
    std::size_t half = size / 2;
    std::size_t mid = low + half;
    // `low` moves only to an entry that is not greater than the wanted pair. After the loop it is
    // therefore the last such entry, or 0 when even the first entry is greater.
    if (compare_pair(entries[mid], provider_id, model_id) <= 0) low = mid;
    // The window shrinks by `half` on either outcome. With an odd size it may keep one entry
    // already found too great, which costs at most another comparison and lets the loop end at one
    // entry.
    size -= half;
  }
  int c = compare_pair(entries[low], provider_id, model_id);
  if (c == 0) return {true, low};
  return {false, c < 0 ? low + 1 : low};
}

// A text that does not parse at its top level fails the whole load, while a bad section or row is
// only recorded in `skipped` and the rest goes on. builtin_catalog is stricter and refuses a load
// with any skip.
std::expected<LoadedCatalog, FormatError> load_builtin_catalog(std::string_view text) {
  Members sections;
  {
    json::Reader reader(text, json::ReadOptions{json::Duplicates::keep_last});
    auto read = read_members(reader, sections);
    if (read) read = reader.finish();
    if (!read) {
      return std::unexpected(FormatError{"the text is not a model catalog in the public format: " +
                                         read.error().text()});
    }
  }
  LoadedCatalog loaded;
  // Held through a CatalogRef so that catalog_mut can be used; as the sole owner it is changed in
  // place and not copied per row.
  CatalogRef holder = std::make_shared<Catalog>();
  for (const auto& [key, section_text] : sections) {
    // The alias is applied for the lookup only. Skipped paths use the key as the text writes it,
    // so they can be found there.
    auto provider = provider_defaults(resolve_alias(key));
    if (!provider) {
      loaded.skipped.push_back({key, Skipped::UnknownVendor{}});
      continue;
    }
    auto models = read_section(section_text);
    if (!models || !*models) {
      loaded.skipped.push_back({key, Skipped::Invalid{"no `models` object"}});
      continue;
    }
    const std::string provider_id(provider->id());
    for (const auto& [model_id, row_text] : **models) {
      // Gives a path such as "google.models.NAME", naming the row inside its section.
      std::string path = key + ".models." + model_id;
      auto row = read_row_text(row_text);
      if (!row) {
        loaded.skipped.push_back({std::move(path), Skipped::Invalid{row.error().text()}});
        continue;
      }
      if (auto refusal = row_refusal(*row, provider_id)) {
        loaded.skipped.push_back({std::move(path), Skipped::Invalid{std::move(*refusal)}});
        continue;
      }
      Catalog& catalog = catalog_mut(holder);
      // Searching before each insertion keeps the entries sorted at every step, which the next
      // search requires.
      auto found = search_catalog_entries(catalog.entries, provider_id, model_id);
      if (!found.found) {
        auto spec = spec_from_row(*provider, *row, model_id);
        catalog.entries.insert(catalog.entries.begin() + static_cast<std::ptrdiff_t>(found.index),
                               Entry{std::make_shared<const Row>(std::move(*row)),
                                     std::make_shared<const ModelSpec>(std::move(spec))});
        continue;
      }
      // The pair is already present, for instance because the text has both a "google" and a
      // "gcp.gemini" section. The stored row is shared and const, so the merge works on a copy and
      // a new entry replaces the old one.
      Entry& entry = catalog.entries[found.index];
      Row merged = *entry.row;
      merge_row(merged, *row);
      // The provider description of the first row is kept. The spec is then derived afresh from
      // the merged row, so the row and the spec of an entry stay in step.
      ProviderId existing = entry.spec->provider;
      auto spec = spec_from_row(existing, merged, model_id);
      entry = Entry{std::make_shared<const Row>(std::move(merged)),
                    std::make_shared<const ModelSpec>(std::move(spec))};
    }
  }
  loaded.catalog = std::move(catalog_mut(holder));
  return loaded;
}

// Copy on write: a null reference becomes an empty catalog, and a shared one is first replaced by
// a copy, so other holders keep seeing the old entries. The copy is cheap in that entries point to
// shared const rows and specs. The result is valid only while `catalog` keeps pointing at that
// object.
Catalog& catalog_mut(CatalogRef& catalog) {
  if (!catalog) catalog = std::make_shared<Catalog>();
  if (catalog.use_count() != 1) catalog = std::make_shared<Catalog>(*catalog);
  // Every catalog is created non-const; a sole reference may change it.
  return const_cast<Catalog&>(*catalog);
}

// Works from a spec back to a row, so that an entry inserted by its holder carries both. Empty
// lists and absent values are mostly left unset, so that merge_row would not take them as
// statements.
Row row_from_spec(const ModelSpec& spec) {
  Row row;
  const ModelDetails& details = spec.details;
  row.name = spec.display_name;
  row.description = details.description;
  row.family = details.family;
  row.kind = details.kind;
  row.canonical_model_id = details.canonical_model_id;
  row.attachment = details.attachment;
  row.interleaved = details.interleaved;
  row.knowledge = details.knowledge;
  row.release_date = details.release_date;
  row.last_updated = details.last_updated;
  row.open_weights = details.open_weights;
  row.tool_call = spec.tools;
  row.structured_output = spec.structured_output;

  Facts& facts = row.gantry;
  if (std::holds_alternative<ReasoningSpec::None>(spec.reasoning.value)) {
    row.reasoning = false;
  } else if (const auto* unknown = std::get_if<ReasoningSpec::Unknown>(&spec.reasoning.value)) {
    row.reasoning = true;
    // An empty option list alone is ambiguous, so the control fact tells the cases apart:
    // `unknown` here, `none` further down for a listed spec without controls.
    row.reasoning_options.emplace();
    facts.reasoning_control = ReasoningControl::unknown;
    facts.reasoning_default = unknown->default_effort;
  } else {
    // The kinds None and Unknown are handled above; std::get would throw if the variant held
    // something other than Listed.
    const auto& listed = std::get<ReasoningSpec::Listed>(spec.reasoning.value);
    row.reasoning = true;
    std::vector<ReasoningOption> options;
    // Each way of steering the reasoning becomes an option of its own. Levels plus can_disable,
    // without a budget, give an "effort" option followed by a "toggle" option.
    if (!listed.levels.empty()) {
      ReasoningOption effort{"effort", {}, std::nullopt, std::nullopt};
      for (Effort level : listed.levels)
        effort.values.emplace_back(completion::name(level));
      options.push_back(std::move(effort));
    }
    if (listed.can_disable)
      options.push_back(ReasoningOption{"toggle", {}, std::nullopt, std::nullopt});
    if (listed.budget) {
      options.push_back(
          ReasoningOption{"budget_tokens", {}, listed.budget->min, listed.budget->max});
    }
    if (options.empty()) facts.reasoning_control = ReasoningControl::none;
    row.reasoning_options = std::move(options);
    facts.reasoning_default = listed.default_effort;
  }
  row.modalities =
      RowModalities{modality_names(spec.input),
                    details.output ? modality_names(*details.output) : std::vector<std::string>{}};
  // Widens the spec's 32-bit limits to the row's 64-bit ones and keeps an unknown limit unknown
  // instead of making it 0.
  auto wide = [](const std::optional<std::uint32_t>& v) -> std::optional<std::uint64_t> {
    return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
  };
  row.limit =
      Limit{wide(spec.context_window), wide(spec.max_input_tokens), wide(spec.max_output_tokens)};
  // Without pricing the rates stay unset, which differs from a price of zero.
  if (spec.pricing) {
    row.cost.input = spec.pricing->input;
    row.cost.output = spec.pricing->output;
    row.cost.cache_read = spec.pricing->cache_read;
    row.cost.cache_write = spec.pricing->cache_write;
  }
  row.cost.reasoning = details.cost.reasoning;
  row.cost.input_audio = details.cost.input_audio;
  row.cost.output_audio = details.cost.output_audio;
  row.cost.context_over_200k = details.cost.context_over_200k;
  if (!details.cost.tiers.empty()) row.cost.tiers = details.cost.tiers;
  // The `deprecated` flag outranks the status text. With the flag off, a missing status or a
  // leftover "deprecated" becomes "active", and another text such as "beta" is kept.
  if (spec.deprecated) {
    row.status = "deprecated";
  } else if (!details.status || *details.status == "deprecated") {
    row.status = "active";
  } else {
    row.status = details.status;
  }
  row.provider = details.provider;
  if (!details.modes.empty()) row.experimental = Experimental{details.modes};

  if (!spec.caching.retention.empty()) facts.cache = spec.caching.retention;
  facts.reasoning_field = spec.compat.reasoning_field;
  facts.thinking_off = spec.compat.thinking_off;
  facts.adaptive_thinking = spec.compat.adaptive_thinking;
  facts.mid_conversation_system = spec.compat.mid_conversation_system;
  facts.rejects_forced_tool_choice = spec.compat.rejects_forced_tool_choice;
  facts.binds_context = spec.compat.binds_context;
  facts.prompt_cache_options = spec.compat.prompt_cache_options;
  facts.prefill = spec.compat.prefill;
  facts.chat_tools = spec.compat.chat_tools;
  facts.sampling = spec.sampling;
  facts.format = format_of(spec.provider);
  return row;
}

// The row and the search both read `spec`, so they must come before it is moved into the entry. A
// pair already present is replaced outright, unlike in load_builtin_catalog, where the rows merge.
// Other holders of the catalog do not see the change.
void insert_spec(CatalogRef& catalog, ModelSpec spec) {
  Row row = row_from_spec(spec);
  Catalog& own = catalog_mut(catalog);
  const std::string provider_id(spec.provider.id());
  auto found = search_catalog_entries(own.entries, provider_id, spec.id);
  Entry entry{std::make_shared<const Row>(std::move(row)),
              std::make_shared<const ModelSpec>(std::move(spec))};
  if (found.found) {
    own.entries[found.index] = std::move(entry);
  } else {
    own.entries.insert(own.entries.begin() + static_cast<std::ptrdiff_t>(found.index),
                       std::move(entry));
  }
}

// No value means the catalog loaded completely. Otherwise the text gives the parse error, or the
// number of skips with the first of them spelled out; builtin_catalog prints it and aborts.
std::optional<std::string> builtin_load_fault(
    const std::expected<LoadedCatalog, FormatError>& loaded) {
  if (!loaded) {
    return "gantry-core's built-in catalog data does not parse: " + loaded.error().message;
  }
  if (loaded->skipped.empty()) return std::nullopt;
  return fmt::format("gantry-core's built-in catalog data skips {}: Some({})",
                     loaded->skipped.size(), debug_text(loaded->skipped.front()));
}

}  // namespace gantry_core::catalog
