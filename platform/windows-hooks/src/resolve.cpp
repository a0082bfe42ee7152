// Resolving hooked functions to addresses: remembered finds, the table and the scan, and the
// "hooks search" thread that does it for every hooked-function row.
#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/addin_log.h"
#include "desktop/modules.h"
#include "hook_targets/resolve.h"
#include "oleauto/hresult.h"

namespace corvella::hooks {
namespace {

using windows::write_addin_log;

std::atomic<const RibbonEnabledFacts*>& facts_cell() {
  static std::atomic<const RibbonEnabledFacts*> cell{nullptr};
  return cell;
}

// Bit 32 says the offset is set; the low 32 bits hold it.
std::atomic<std::uint64_t>& control_offset_cell() {
  static std::atomic<std::uint64_t> cell{0};
  return cell;
}

std::u16string wide_name(std::string_view name) {
  std::u16string wide;
  for (unsigned char c : name)
    wide.push_back(static_cast<char16_t>(c));
  return wide;
}

std::expected<LoadedImage, std::string> loaded_library(std::string_view library) {
  std::u16string name = wide_name(library);
  HMODULE module = GetModuleHandleW(name.c_str());
  if (module == nullptr) {
    return std::unexpected(fmt::format("no {}: {}", library, system_error_text(GetLastError())));
  }
  return parse_loaded_image(reinterpret_cast<std::uintptr_t>(module));
}

// The remembered find, or the note that says why there is none.
std::expected<std::uint32_t, std::string> remembered_find(const LoadedImage& image,
                                                          std::string_view library,
                                                          std::string_view function,
                                                          std::string_view remembered) {
  // One search hands every find the same text: it is parsed once, not once a function.
  struct Parsed {
    std::string text;
    std::optional<json::Value> document;
  };
  thread_local Parsed parsed;
  if (!parsed.document || parsed.text != remembered) {
    parsed.text = std::string(remembered);
    auto read = json::parse(remembered);
    parsed.document = read ? std::optional<json::Value>(std::move(*read)) : json::Value();
  }
  const json::Value* document = &*parsed.document;
  if (!document->is_object()) return std::unexpected(std::string("none remembered"));
  auto missing = [&] {
    return std::unexpected(
        fmt::format("{} of {} {} isn't remembered", function, library, image.key));
  };
  auto builds = document->find(library);
  if (builds == document->end() || !builds->is_object()) return missing();
  auto functions = builds->find(image.key);
  if (functions == builds->end() || !functions->is_object()) return missing();
  auto find = functions->find(function);
  if (find == functions->end() || !find->is_object()) return missing();
  auto rva_at = find->find("rva");
  bool rva_ok =
      rva_at != find->end() && (rva_at->is_number_unsigned() ||
                                (rva_at->is_number_integer() && rva_at->get<std::int64_t>() >= 0));
  if (!rva_ok) return std::unexpected(fmt::format("{}: no rva", function));
  auto rva = static_cast<std::uint32_t>(rva_at->get<std::uint64_t>());
  auto bytes_at = find->find("bytes");
  // Fewer than two digits compare no byte at all, which would confirm any address.
  if (bytes_at == find->end() || !bytes_at->is_string() ||
      bytes_at->get_ref<const std::string&>().size() < 2) {
    return std::unexpected(fmt::format("{}: no bytes", function));
  }
  const auto& wanted = bytes_at->get_ref<const std::string&>();
  auto bytes = image_bytes_at(image, rva, wanted.size() / 2);
  std::string current =
      hex_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (current == wanted) return rva;
  return std::unexpected(
      fmt::format("{} at +{:#x} isn't what was remembered for {} {} ({}, not {})", function, rva,
                  library, image.key, current, wanted));
}

void log_none_for(std::string_view purpose, std::string_view text) {
  write_addin_log(fmt::format("hooks: none for {}: {}", purpose, text));
}

}  // namespace

std::string system_error_text(DWORD error) {
  auto message = oleauto::system_message(static_cast<HRESULT>(error));
  return fmt::format("{} ({})", message.value_or("Unknown error"),
                     oleauto::hresult_hex(static_cast<HRESULT>(error)));
}

void FoundHookTargets::append(FoundHookTarget find) {
  std::lock_guard guard(lock_);
  finds_.push_back(std::move(find));
}

std::vector<FoundHookTarget> FoundHookTargets::take() {
  std::lock_guard guard(lock_);
  return std::exchange(finds_, {});
}

FoundHookTargets& found_hook_targets() {
  static FoundHookTargets finds;
  return finds;
}

void append_found_hook_target(FoundHookTarget find) {
  found_hook_targets().append(std::move(find));
}

std::vector<FoundHookTarget> take_found_hook_targets() {
  return found_hook_targets().take();
}

std::optional<RibbonEnabledFacts> ribbon_enabled_facts() {
  const RibbonEnabledFacts* facts = facts_cell().load(std::memory_order_acquire);
  if (facts == nullptr) return std::nullopt;
  return *facts;
}

bool set_ribbon_enabled_facts(const RibbonEnabledFacts& facts) {
  if (facts_cell().load(std::memory_order_acquire) != nullptr) return false;
  // Kept for the whole process: the detours read it on any thread, at any time.
  auto* made = new RibbonEnabledFacts(facts);
  const RibbonEnabledFacts* expected = nullptr;
  if (facts_cell().compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return true;
  delete made;
  return false;
}

std::optional<std::uint32_t> adapter_control_offset() {
  std::uint64_t cell = control_offset_cell().load(std::memory_order_acquire);
  if ((cell >> 32) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(cell);
}

bool set_adapter_control_offset(std::uint32_t offset) {
  std::uint64_t expected = 0;
  return control_offset_cell().compare_exchange_strong(expected, (std::uint64_t(1) << 32) | offset,
                                                       std::memory_order_acq_rel);
}

std::expected<ScannedTarget, std::string> scan_hook_targets(std::string_view library,
                                                            std::string_view function,
                                                            std::string_view remembered) {
  auto image = loaded_library(library);
  if (!image) return std::unexpected(image.error());

  auto known = remembered_find(*image, library, function, remembered);
  if (known) {
    return ScannedTarget{image->base + *known,
                         fmt::format("{} {} remembered", library, image->key)};
  }
  const std::string& note = known.error();

  auto table = parse_hook_table(embedded_hook_table());
  if (!table) return std::unexpected(table.error());
  auto target = parse_hook_target(*table, library, function);
  if (!target) {
    if (target.error().not_found) {
      return std::unexpected(fmt::format("{}; no signature for {}", note, function));
    }
    return std::unexpected(fmt::format("{}; {} {}", note, function, target.error().text));
  }
  auto started = std::chrono::steady_clock::now();
  auto found = scan_pe_image(*target, *image);
  if (!found) return std::unexpected(fmt::format("{}; {} {}", note, function, found.error()));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  ScannedTarget answer{image->base + found->rva,
                       fmt::format("{} {} {}, in {} ms", library, image->key, found->how, elapsed)};

  auto bytes = image_bytes_at(*image, found->rva, 16);
  remember_hook_find(
      library, image->key, function, found->rva,
      hex_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return answer;
}

void resolve_hook_targets(HWND window, UINT message) {
  std::string remembered = read_remembered_hooks();
  for (std::size_t index = 0; index < hooked_function_names.size(); ++index) {
    const HookedFunctionName& row = hooked_function_names[index];
    auto found = scan_hook_targets(row.library, row.function, remembered);
    if (!found) {
      log_none_for(row.purpose, found.error());
      continue;
    }
    if (index == ribbon_get_value_row) {
      auto facts = read_ribbon_enabled_facts(found->address);
      if (!facts) {
        log_none_for(row.purpose, "its code: " + facts.error());
        continue;
      }
      found->how +=
          fmt::format(" (Enabled {:#x}, proxy at +{:#x}, its FEnabled at vtable +{:#x})",
                      facts->enabled_property, facts->proxy_offset, facts->fenabled_offset);
      set_ribbon_enabled_facts(*facts);
    }
    if (index == adapter_get_value_row) {
      auto offset = read_adapter_control_offset(found->address);
      if (!offset) {
        log_none_for(row.purpose, "its code: " + offset.error());
        continue;
      }
      found->how += fmt::format(" (its control at +{:#x})", *offset);
      set_adapter_control_offset(*offset);
    }
    append_found_hook_target({index, found->address, std::move(found->how)});
  }
  PostMessageW(window, message, 0, 0);
}

namespace {

// A thread that is waited for when it goes, the process's exit included.
struct JoinedThread {
  std::thread thread;
  ~JoinedThread() {
    if (thread.joinable()) thread.join();
  }
};

std::mutex search_lock;
JoinedThread search;  // under search_lock

}  // namespace

void finish_hooks_search() {
  std::lock_guard hold(search_lock);
  if (search.thread.joinable()) search.thread.join();
}

bool start_hooks_search(HWND window, UINT message) {
  std::lock_guard hold(search_lock);
  if (search.thread.joinable()) search.thread.join();
  try {
    search.thread = std::thread([window, message] {
      pthread_setname_np(pthread_self(), "hooks search");
      try {
        resolve_hook_targets(window, message);
      } catch (const std::exception& failure) {
        write_addin_log(fmt::format("panic: hooks search: {}", failure.what()));
      } catch (...) {
        write_addin_log("panic: hooks search: unknown failure");
      }
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::expected<OpenedImage, std::string> open_image_at(std::string_view library,
                                                      std::uintptr_t address) {
  auto image = loaded_library(library);
  if (!image) return std::unexpected(image.error());
  auto rva = static_cast<std::uint32_t>(address - image->base);
  return OpenedImage{std::move(*image), rva};
}

std::expected<std::span<const std::uint8_t>, std::string> function_code(const LoadedImage& image,
                                                                        std::uint32_t rva) {
  FunctionTable table = read_function_table(image);
  const FunctionEntry* entry = table.starting_at(rva);
  if (entry == nullptr) return std::unexpected(std::string("no .pdata end"));
  auto bytes = image_bytes_at(image, rva, entry->end > rva ? entry->end - rva : 0);
  if (bytes.empty() && image_bytes_at(image, rva, 1).empty()) {
    return std::unexpected(std::string("unreadable"));
  }
  return bytes;
}

}  // namespace corvella::hooks
