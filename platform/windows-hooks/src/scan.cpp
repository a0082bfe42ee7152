// Finding the one function a hook target describes in a loaded image.
#include <fmt/format.h>

#include <numeric>

#include "hook_targets/image.h"

namespace corvella::hooks {
namespace {

using RvaSet = std::unordered_set<std::uint32_t>;

// The exported function at the target's ordinal, when it begins an entry that heads its chain.
std::optional<std::uint32_t> ordinal_function(const LoadedImage& image, const FunctionTable& table,
                                              std::uint32_t ordinal) {
  auto rva = export_by_ordinal(image, ordinal);
  if (!rva) return std::nullopt;
  const FunctionEntry* entry = table.starting_at(*rva);
  if (entry == nullptr || primary_function(image, *entry) != *rva) return std::nullopt;
  return rva;
}

bool passes_checks(const HookTarget& target, const LoadedImage& image, std::uint32_t rva) {
  if (target.stores_through && !stores_through_first(image, rva, *target.stores_through)) {
    return false;
  }
  return !target.is_virtual || count_pointers_to(image, rva) == 1;
}

bool contains_all(const HookTarget& target, std::span<const std::uint8_t> region,
                  std::uint32_t region_rva) {
  for (const auto& requirement : target.contains) {
    bool found = false;
    for (const auto& alternative : requirement) {
      if (!find_pattern(alternative, region, region_rva).empty()) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string>& steps) {
  std::string text;
  for (const auto& step : steps) {
    if (!text.empty()) text += ", ";
    text += step;
  }
  return text;
}

}  // namespace

PhaseTimings::PhaseTimings() : last_(std::chrono::steady_clock::now()) {}

void PhaseTimings::mark(std::string label) {
  auto now = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
  phases_.emplace_back(std::move(label), static_cast<std::int64_t>(elapsed));
  last_ = now;
}

std::string PhaseTimings::text() const {
  std::string text = "ms: ";
  for (std::size_t i = 0; i < phases_.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("{} {}", phases_[i].first, phases_[i].second);
  }
  return text;
}

std::expected<ScanFind, std::string> scan_pe_image(const HookTarget& target,
                                                   const LoadedImage& image) {
  PhaseTimings timings;
  FunctionTable table = read_function_table(image);
  timings.mark(".pdata");
  if (table.entries.empty()) return std::unexpected(std::string("no .pdata"));

  std::optional<std::uint32_t> by_ordinal;
  if (target.ordinal) {
    by_ordinal = ordinal_function(image, table, *target.ordinal);
    bool found = false;
    if (by_ordinal) {
      const FunctionEntry* entry = table.starting_at(*by_ordinal);
      auto region =
          image_bytes_at(image, *by_ordinal, entry->end - std::min(entry->end, entry->begin));
      found =
          contains_all(target, region, *by_ordinal) && passes_checks(target, image, *by_ordinal);
    }
    timings.mark("its function");
    if (found) {
      return ScanFind{*by_ordinal,
                      fmt::format("by ordinal {} ({})", *target.ordinal, timings.text())};
    }
  }

  // Every alternative of every "contains" entry is searched in one pass over each code
  // section; the entries' sets are then made in document order.
  std::vector<const BytePattern*> patterns;
  for (const auto& requirement : target.contains) {
    for (const auto& alternative : requirement)
      patterns.push_back(&alternative);
  }
  std::vector<std::vector<std::uint32_t>> matches(patterns.size());
  for (const auto& section : image.sections) {
    if ((section.characteristics & section_execute) == 0) continue;
    auto region = image_bytes_at(image, section.rva, section.size);
    auto found = find_patterns(patterns, region, section.rva);
    for (std::size_t i = 0; i < found.size(); ++i) {
      matches[i].insert(matches[i].end(), found[i].begin(), found[i].end());
    }
  }
  RvaSet candidates;
  std::size_t next_pattern = 0;
  for (std::size_t which = 0; which < target.contains.size(); ++which) {
    RvaSet functions;
    for (std::size_t alternative = 0; alternative < target.contains[which].size(); ++alternative) {
      for (std::uint32_t match : matches[next_pattern++]) {
        const FunctionEntry* entry = table.containing(match);
        if (entry != nullptr) functions.insert(primary_function(image, *entry));
      }
    }
    if (which == 0) {
      candidates = std::move(functions);
    } else {
      std::erase_if(candidates, [&](std::uint32_t rva) { return !functions.contains(rva); });
    }
    timings.mark(fmt::format("pattern {}", which + 1));
  }

  std::vector<std::string> steps{fmt::format("{} contain its patterns", candidates.size())};
  if (target.ordinal) {
    if (!by_ordinal) {
      steps.push_back(fmt::format("no function at ordinal {}", *target.ordinal));
    } else if (candidates.contains(*by_ordinal) && passes_checks(target, image, *by_ordinal)) {
      return ScanFind{*by_ordinal,
                      fmt::format("by ordinal {} ({})", *target.ordinal, timings.text())};
    } else {
      steps.push_back(fmt::format("ordinal {}'s function isn't it", *target.ordinal));
    }
    RvaSet exported = exported_functions(image);
    std::erase_if(candidates, [&](std::uint32_t rva) { return !exported.contains(rva); });
    steps.push_back(fmt::format("{} of them exported", candidates.size()));
    timings.mark("exports");
  }
  if (target.stores_through) {
    std::erase_if(candidates, [&](std::uint32_t rva) {
      return !stores_through_first(image, rva, *target.stores_through);
    });
    steps.push_back(fmt::format("{} store through {} first", candidates.size(),
                                register_name(*target.stores_through)));
    timings.mark("stores");
  }
  if (target.is_virtual) {
    std::erase_if(candidates,
                  [&](std::uint32_t rva) { return count_pointers_to(image, rva) != 1; });
    steps.push_back(fmt::format("{} pointed to once", candidates.size()));
    timings.mark("vtables");
  }
  if (candidates.size() == 1) {
    return ScanFind{*candidates.begin(), fmt::format("by signature ({})", timings.text())};
  }
  return std::unexpected(fmt::format("not one function: {} ({})", joined(steps), timings.text()));
}

}  // namespace corvella::hooks
