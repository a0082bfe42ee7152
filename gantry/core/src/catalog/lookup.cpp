// Model references, the date-suffix lookup, suggestions and the wires' description lookup.
#include "gantry/core/catalog/lookup.h"

#include <algorithm>
#include <cstdint>

#include "icu_calls/icu_calls.h"

namespace gantry_core::catalog {

namespace {

// Decodes UTF-8 into scalar values; a malformed byte counts as one U+FFFD.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: for length 2 the mask is 0xFF >> 3 = 0x1F, for
    // length 3 it is 0x0F.
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Moves on by one byte, not len, so a valid character right after a broken lead byte is
      // still decoded.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string lower(std::string_view text) {
  return icu_calls::lower(text);
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Edit distance in which an insertion, deletion, substitution or swap of two neighbours costs 1. A
// row depends on the two before it, so three buffers are enough. From ab to ba the swap gives 1,
// where substitutions alone would give 2.
std::size_t osa(const std::u32string& a, const std::u32string& b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> two_back(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && a[i - 1] != b[j - 1]) {
        current[j] = std::min(current[j], two_back[j - 2] + 1);
      }
    }
    // Rotates the buffers and reuses the oldest as the next current. After the last turn the
    // finished row therefore sits in previous.
    std::swap(two_back, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

// Splits at the first slash, so a/b/c gives provider a and model b/c. Text with no slash, or with
// nothing on one side of it, gives nullopt.
std::optional<ModelReference> split_model_reference(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) {
    return std::nullopt;
  }
  ModelReference reference{std::string(text.substr(0, slash)), {}, std::nullopt};
  std::string_view model = text.substr(slash + 1);
  // A colon splits off a prefix only when the text before it is exactly one of wire_format_names;
  // otherwise it stays part of the model id. The index of the name is cast to WireFormat, so table
  // and enum must keep the same order.
  if (std::size_t colon = model.find(':'); colon != std::string_view::npos) {
    std::string_view before = model.substr(0, colon);
    for (std::size_t i = 0; i < std::size(wire_format_names); ++i) {
      if (before != wire_format_names[i]) continue;
      if (colon + 1 == model.size()) return std::nullopt;
      reference.prefix = static_cast<WireFormat>(i);
      model.remove_prefix(colon + 1);
      break;
    }
  }
  reference.model_id = std::string(model);
  return reference;
}

// The second field of the result is empty for an exact match and holds the catalog's own id when a
// date suffix was dropped. For m-20250514 the cut falls at the dash, 2 and 5 pass the digit check,
// and m is looked up; characters after those two digits are not checked.
std::optional<FoundEntry> find_catalog_entry(const Catalog& catalog, std::string_view provider_id,
                                             std::string_view model_id) {
  auto exact = search_catalog_entries(catalog.entries, provider_id, model_id);
  if (exact.found) return FoundEntry{catalog.entries[exact.index], std::nullopt};
  // Cut points: "-20" and two ASCII digits, not at the start; the last one is tried first.
  for (std::size_t p = model_id.size(); p-- > 1;) {
    if (model_id.compare(p, 3, "-20") != 0 || p + 5 > model_id.size()) continue;
    auto digit = [&](std::size_t i) { return model_id[i] >= '0' && model_id[i] <= '9'; };
    if (!digit(p + 3) || !digit(p + 4)) continue;
    auto cut = search_catalog_entries(catalog.entries, provider_id, model_id.substr(0, p));
    if (!cut.found) continue;
    const Entry& entry = catalog.entries[cut.index];
    return FoundEntry{entry, std::string(entry.model_id())};
  }
  return std::nullopt;
}

std::expected<FoundEntry, UnknownModel> resolve_model_name(const Catalog& catalog,
                                                           std::string_view text) {
  if (auto reference = split_model_reference(text)) {
    if (auto found = find_catalog_entry(catalog, reference->provider_id, reference->model_id)) {
      return std::move(*found);
    }
  }
  // A model named by its own id alone where that holds a "/" (openai/gpt-5 for
  // openrouter/openai/gpt-5), when one provider of the catalog lists it.
  const Entry* named = nullptr;
  for (const Entry& entry : catalog.entries) {
    if (text.find('/') == std::string_view::npos) break;
    if (entry.model_id() != text) continue;
    // A second entry with the same id makes the name ambiguous, so it is reported as unknown
    // instead of letting catalog order decide.
    if (named) return std::unexpected(unknown_model_error(catalog, text));
    named = &entry;
  }
  if (named) return FoundEntry{*named, std::nullopt};
  return std::unexpected(unknown_model_error(catalog, text));
}

// Offers an entry when its lowercased reference lies within limit edits of the query or contains
// the query's model part, so a partial id is found however large its distance. Deprecated entries
// are left out.
std::vector<Suggestion> suggest_by_distance(const Catalog& catalog, std::string_view query,
                                            std::size_t limit) {
  const std::string lowered = lower(query);
  const std::size_t slash = lowered.find('/');
  const std::string bare = slash == std::string::npos ? lowered : lowered.substr(slash + 1);
  const std::u32string wanted = scalars(lowered);
  std::vector<Suggestion> out;
  for (const Entry& entry : catalog.entries) {
    if (entry.spec->deprecated) continue;
    std::string name = lower(model_reference_of(*entry.spec));
    const std::size_t d = osa(wanted, scalars(name));
    // The emptiness check matters for a query that ends at its first slash: an empty string is
    // found in every name and would let all entries in.
    const bool contains = !bare.empty() && name.find(bare) != std::string::npos;
    if (contains || d <= limit) out.push_back({d, std::move(name), &entry});
  }
  return out;
}

// Applies no distance limit, since it serves queries that name a provider but come close to none
// of the references.
std::vector<Suggestion> suggest_within_provider(const Catalog& catalog, std::string_view query,
                                                std::string_view provider_id) {
  const std::u32string wanted = scalars(lower(query));
  std::vector<Suggestion> out;
  for (const Entry& entry : catalog.entries) {
    if (entry.spec->deprecated || !ascii_equal_ignore_case(entry.provider_id(), provider_id))
      continue;
    std::string name = lower(model_reference_of(*entry.spec));
    const std::size_t d = osa(wanted, scalars(name));
    out.push_back({d, std::move(name), &entry});
  }
  return out;
}

UnknownModel unknown_model_error(const Catalog& catalog, std::string_view text) {
  const std::string lowered = lower(text);
  const std::size_t slash = lowered.find('/');
  // The allowed distance grows with the query's length in characters, not bytes: 12 characters
  // allow 12 / 3 + 1 = 5 edits.
  std::vector<Suggestion> found =
      suggest_by_distance(catalog, text, scalars(lowered).size() / 3 + 1);
  if (found.empty() && slash != std::string::npos) {
    found = suggest_within_provider(catalog, text, lowered.substr(0, slash));
  }
  std::vector<std::pair<std::size_t, std::string>> kept;
  for (const Suggestion& s : found)
    kept.emplace_back(s.distance, model_reference_of(*s.entry->spec));
  // Pairs compare by distance first and by reference second, so ties have a fixed order before the
  // list is cut to five.
  std::sort(kept.begin(), kept.end());
  if (kept.size() > 5) kept.resize(5);
  UnknownModel error{std::string(text), {}};
  for (auto& [d, candidate] : kept)
    error.suggestions.push_back(std::move(candidate));
  return error;
}

std::string model_reference_of(const ModelSpec& spec) {
  std::string out(spec.provider.id());
  out += '/';
  out += spec.id;
  return out;
}

// A spec bound to the model takes precedence over the catalog. The result shares ownership of the
// spec found; null means that neither source has the model, so callers must check for it.
std::shared_ptr<const ModelSpec> catalog_entry(const ModelFacts& facts,
                                               std::string_view provider_id,
                                               std::string_view model_id) {
  if (facts.bound && facts.bound->spec) {
    const ModelSpec& spec = *facts.bound->spec;
    // A declared provider matches whatever provider_id is asked for; other kinds must have the
    // same id.
    bool provider_matches =
        std::holds_alternative<Declared>(spec.provider.kind) || spec.provider.id() == provider_id;
    if (provider_matches && (model_id == facts.bound->id || model_id == spec.id)) {
      return facts.bound->spec;
    }
  }
  CatalogRef catalog = facts.catalog ? facts.catalog : builtin_catalog();
  auto found = find_catalog_entry(*catalog, provider_id, model_id);
  if (!found) return nullptr;
  return found->entry.spec;
}

std::size_t osa_distance(std::string_view a, std::string_view b) {
  return osa(scalars(a), scalars(b));
}

}  // namespace gantry_core::catalog
