#include "gantry/core/providers/openai/responses_api/input.h"

#include <algorithm>
#include <tuple>

#include "gantry/core/completion/native_text.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/responses_api/parts.h"
#include "gantry/core/providers/schema.h"
#include "json/utf8.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using completion::CompletionError;
using json::Value;

namespace {

// The size of a cache's first kept texts, and the largest a later one is made (a larger message
// is given its own size).
constexpr std::size_t first_texts_bytes = 4096;
constexpr std::size_t largest_texts_bytes = 64 * 1024;
// A left-out text at least this long is not kept among the kept texts, but written into each
// body from its message.
constexpr std::size_t kept_text_bytes = 64 * 1024;

bool is_string_of(const Value& object, std::string_view key, std::string_view text) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_string() && *found == text;
}

std::optional<std::string> short_id(const Value& hints, std::size_t min_chars) {
  auto id = hints.find("id");
  if (id == hints.end() || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  const auto chars = static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (chars < min_chars || chars > 64) return std::nullopt;
  return text;
}

bool blank(std::string_view text) {
  // Unicode white space: ASCII spaces and the common wider ones.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
      ++i;
      continue;
    }
    static constexpr std::string_view wide[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                                "\xE2\x81\x9F", "\xE3\x80\x80"};
    bool matched = false;
    for (auto w : wide) {
      if (text.substr(i).starts_with(w)) {
        i += w.size();
        matched = true;
        break;
      }
    }
    // En quad through hair space.
    if (!matched && text.substr(i).starts_with("\xE2\x80") && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 2]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x8A) {
      i += 3;
      matched = true;
    }
    if (!matched) return false;
  }
  return true;
}

bool cacheable_part(const Value& part) {
  return is_string_of(part, "type", "input_text") || is_string_of(part, "type", "input_image") ||
         is_string_of(part, "type", "input_file");
}

// The wire ids a message's calls and results go under, in part order.
std::vector<std::string> message_call_ids(const message::Message& m, const WireCallIds& ids) {
  std::vector<std::string> out;
  if (const auto* user = std::get_if<message::Message::User>(&m.value)) {
    for (const auto& part : user->content) {
      if (const auto* result = std::get_if<message::ToolResult>(&part))
        out.push_back(wire_call_id(ids, result->call));
    }
  } else if (const auto* assistant = std::get_if<message::AssistantMessage>(&m.value)) {
    for (const auto& part : assistant->content) {
      if (const auto* call = std::get_if<message::ToolCall>(&part))
        out.push_back(wire_call_id(ids, call->id));
    }
  }
  return out;
}

std::string responses_wire_id(std::string text) {
  return responses_safe_name(text);
}

std::optional<std::string> no_native_call_id(const Value&) {
  return std::nullopt;
}

// The cache's call id table for `plain`, gone on from the last input's when that input's messages
// are the front of this one; `carried` then tells that the front's messages keep the ids they had.
const WireCallIds& cached_call_ids(
    ResponsesInputCache& cache, const std::vector<const message::Message*>& plain,
    const std::vector<const std::shared_ptr<const message::Message>*>& shared, bool& carried) {
  carried = false;
  auto& held = cache.id_messages;
  std::size_t same = 0;
  if (!held.empty() && held.size() <= plain.size()) {
    while (same < held.size() && held[same].get() == plain[same])
      ++same;
  }
  try {
    if (same > 0 && same == held.size()) {
      carried = extend_wire_call_ids(cache.ids, std::span(plain).subspan(same), responses_wire_id,
                                     no_native_call_id);
    }
    if (!carried) {
      cache.ids = assign_wire_call_ids(plain, responses_wire_id, no_native_call_id);
      held.clear();
      same = 0;
    }
    for (std::size_t i = same; i < plain.size(); ++i)
      held.push_back(*shared[i]);
  } catch (...) {
    held.clear();
    cache.ids = WireCallIds{};
    carried = false;
    throw;
  }
  return cache.ids;
}

Value user_item(Value part) {
  return Value{{"type", "message"}, {"role", "user"}, {"content", Value::array({std::move(part)})}};
}

}  // namespace

namespace {

// The parts of an item that may take a cache mark: a user or system message's content, or a
// call output's parts; `text_output` when the output is a text, marked as one input text part.
template <class V>
V* breakpoint_parts(V& item, bool& text_output) {
  text_output = false;
  if (!item.is_object()) return nullptr;
  if (is_string_of(item, "type", "message") && !is_string_of(item, "role", "assistant")) {
    auto content = item.find("content");
    return content != item.end() && content->is_array() ? &*content : nullptr;
  }
  if (is_string_of(item, "type", "function_call_output") ||
      is_string_of(item, "type", "custom_tool_call_output")) {
    auto output = item.find("output");
    if (output == item.end()) return nullptr;
    text_output = output->is_string();
    return text_output || output->is_array() ? &*output : nullptr;
  }
  return nullptr;
}

}  // namespace

bool takes_prompt_cache_breakpoint(const Value& item) {
  bool text_output = false;
  const Value* parts = breakpoint_parts(item, text_output);
  return text_output || (parts && std::ranges::any_of(*parts, cacheable_part));
}

bool place_prompt_cache_breakpoint(Value& item) {
  bool text_output = false;
  Value* parts = breakpoint_parts(item, text_output);
  if (!parts) return false;
  if (text_output) {
    Value text = std::move(*parts);
    *parts = Value::array({Value{{"type", "input_text"}, {"text", std::move(text)}}});
  }
  if (parts->empty() || !std::ranges::any_of(*parts, cacheable_part)) return false;
  for (auto it = parts->rbegin(); it != parts->rend(); ++it) {
    if (cacheable_part(*it)) {
      (*it)["prompt_cache_breakpoint"] = Value{{"mode", "explicit"}};
      return true;
    }
  }
  return false;
}

std::expected<LoweredInput, CompletionError> lower_responses_input(
    const std::vector<std::shared_ptr<const message::Message>>& messages, const Responses& wire,
    std::string_view /*model*/, ToolKinds& kinds, bool store_off, ResponsesInputCache* cache) {
  // The messages are read where they are: a copy would hold a long conversation twice.
  std::vector<const message::Message*> plain;
  std::vector<const std::shared_ptr<const message::Message>*> shared;
  plain.reserve(messages.size());
  shared.reserve(messages.size());
  for (const auto& m : messages) {
    if (!m) continue;
    plain.push_back(m.get());
    shared.push_back(&m);
  }
  const bool replay_guarded = store_off && wire.quirks().reasoning_ciphertext;
  const bool has_custom_names = !kinds.custom_names.empty();
  auto named_custom = [&](const std::string& name) {
    return has_custom_names &&
           std::ranges::find(kinds.custom_names, name) != kinds.custom_names.end();
  };

  LoweredInput out;
  auto& items = out.items;
  // Most messages lower to one item: a long conversation's lists are made at about their size.
  items.reserve(plain.size());
  if (cache) {
    out.kept.reserve(plain.size());
    out.kept_bytes.reserve(plain.size());
  }
  out.boundaries.reserve(plain.size() + 1);
  auto& left_out_texts = out.left_out_texts;

  // The kept messages are read, and the new list written, under the cache's lock.
  std::unique_lock<std::mutex> lock;
  // The list this call writes: the kept messages it reuses, then those it lowers. It is the
  // cache's own list when no body being written still holds that one, else a new one.
  std::shared_ptr<KeptMessages> keeping;
  const KeptMessages* reused = nullptr;  // the kept messages, while they are being matched
  bool reusing = false;
  if (cache) {
    lock = std::unique_lock(cache->mutex);
    const std::string_view role = wire.quirks().system_role;
    reusing = cache->system_role == role && cache->replay_guarded == replay_guarded &&
              cache->custom_names == kinds.custom_names &&
              cache->given_call_kinds == kinds.call_kinds;
    if (!reusing) {
      cache->system_role = std::string(role);
      cache->replay_guarded = replay_guarded;
      cache->custom_names = kinds.custom_names;
      cache->given_call_kinds = kinds.call_kinds;
    }
    if (cache->messages && cache->messages.use_count() == 1) {
      keeping = cache->messages;
    } else {
      keeping = std::make_shared<KeptMessages>();
      keeping->reserve(plain.size());
    }
    reused = reusing ? cache->messages.get() : nullptr;
    reusing = reused != nullptr;
    if (!reusing) keeping->clear();
  }
  // The call ids: the cache's, which keep the ids its kept messages were lowered with while they
  // are carried on, so those messages' ids need not be compared. An input that is not finished
  // (refused, or thrown out of) leaves no table behind: the kept messages may be older than it.
  bool ids_carried = false;
  WireCallIds own_ids;
  const WireCallIds& ids =
      cache ? cached_call_ids(*cache, plain, shared, ids_carried)
            : (own_ids = assign_wire_call_ids(plain, responses_wire_id, no_native_call_id));
  bool finished = false;
  struct ForgetUnfinished {
    ResponsesInputCache* cache;
    const bool& finished;
    ~ForgetUnfinished() {
      if (cache && !finished) {
        cache->id_messages.clear();
        cache->ids = WireCallIds{};
      }
    }
  } forget_unfinished{cache, finished};
  // The number of leading kept messages this call reuses.
  std::size_t reused_count = 0;
  // Ends the reuse at `index`: the list keeps what came before it.
  auto end_reuse = [&](std::size_t index) {
    if (!keeping) return;
    if (reused == keeping.get()) {
      keeping->resize(index);
    } else if (reused) {
      keeping->assign_front(*reused, index);
    }
    reused = nullptr;
  };
  std::vector<std::pair<std::string, bool>> told;  // the call kinds the message being lowered told
  auto tell_kind = [&](const std::string& id, bool custom) {
    kinds.call_kinds[id] = custom;
    if (cache) told.emplace_back(id, custom);
  };
  // Keeps the message just lowered (its items from `first`, its left-out texts from
  // `first_left_out`); a message whose items cannot be written ends the keeping.
  bool keep_more = cache != nullptr;
  std::string written;                       // a message's item texts, before they are kept
  std::vector<std::size_t> ends;             // where each of them ends in `written`
  std::vector<std::size_t> relative_starts;  // a kept message's part starts
  // A kept message's items kept without their long texts: (item, text, where it goes).
  std::vector<std::tuple<std::size_t, const std::string*, std::size_t>> holes;
  auto keep = [&](std::size_t index, std::size_t first, std::size_t first_left_out,
                  const std::vector<std::size_t>& starts, bool system) {
    if (!keep_more) return;
    auto kept = std::make_shared<KeptMessage>();
    kept->message = *shared[index];
    kept->call_ids = message_call_ids(*plain[index], ids);
    kept->call_kinds = std::move(told);
    told.clear();
    kept->system = system;
    relative_starts.clear();
    for (auto start : starts)
      relative_starts.push_back(start - first);
    auto left_out = left_out_texts.begin() + static_cast<std::ptrdiff_t>(first_left_out);
    try {
      kept->items.reserve(items.size() - first);
      written.clear();
      ends.clear();
      holes.clear();
      for (std::size_t i = first; i < items.size(); ++i) {
        const std::string* text = nullptr;
        if (left_out != left_out_texts.end() && left_out->first == i) {
          text = left_out->second;
          ++left_out;
        }
        const std::size_t from = written.size();
        std::optional<std::size_t> hole;
        // A long text stays with its message; the item is kept around it.
        if (text && text->size() >= kept_text_bytes && !takes_prompt_cache_breakpoint(items[i])) {
          hole = write_input_item_around_text(written, items[i]);
        }
        if (hole) {
          holes.emplace_back(i - first, text, *hole);
        } else {
          written.resize(from);
          write_input_item(written, items[i], text);
        }
        ends.push_back(written.size());
        written += ',';
      }
      // The message's texts go whole into the cache's texts, or into new ones twice as large.
      if (!written.empty() && (!cache->texts || cache->texts->room() < written.size())) {
        const std::size_t grown = cache->texts ? cache->texts->capacity() * 2 : first_texts_bytes;
        cache->texts = std::make_shared<KeptTexts>(
            std::max(std::min(grown, largest_texts_bytes), written.size()));
      }
      const char* placed = written.empty() ? nullptr : cache->texts->append(written);
      if (placed) kept->texts = cache->texts;
      std::size_t from = 0;
      for (std::size_t i = first; i < items.size(); ++i) {
        KeptItem item;
        const std::size_t end = ends[i - first];
        item.bytes = std::string_view(placed + from, end - from);
        from = end + 1;
        item.system = is_string_of(items[i], "role", cache->system_role);
        if (const Value* part_text = resolve_json_pointer(items[i], "/content/0/text");
            item.system && part_text && part_text->is_string()) {
          item.system_text =
              std::make_unique<const std::string>(part_text->get_ref<const std::string&>());
        }
        item.takes_breakpoint = takes_prompt_cache_breakpoint(items[i]);
        for (const auto& [at_item, text, at] : holes) {
          if (at_item != i - first) continue;
          item.text = text;
          item.text_at = at;
        }
        kept->items.push_back(std::move(item));
      }
      out.kept.resize(items.size(), nullptr);
      out.kept_bytes.resize(items.size());
    } catch (const std::exception&) {
      keep_more = false;
      return;
    }
    // Each item stands for its kept text from here on, as one kept by an earlier call does, and
    // its tree goes at once: lowering a long history in one call (the first after a session is
    // loaded) would otherwise hold every item's tree until the body is written, and leave their
    // blocks free among the kept texts after it. A replayed item whose text was left out is kept
    // with that text in, or around its place when the text is long, so the body no longer puts
    // it back from the tree.
    for (std::size_t i = first; i < items.size(); ++i) {
      out.kept[i] = &kept->items[i - first];
      out.kept_bytes[i] = kept->items[i - first].bytes;
      items[i] = Value();
    }
    left_out_texts.resize(first_left_out);
    keeping->push_back(std::move(kept), relative_starts);
  };

  for (std::size_t index = 0; index < plain.size(); ++index) {
    const auto& m = *plain[index];
    if (reusing) {
      const KeptMessages::Head* head = index < reused->size() ? &reused->head(index) : nullptr;
      // The very message (kept alive by the entry, and never changed): one that had no calls
      // or results then has none now.
      reusing =
          head && head->message == plain[index] &&
          (!head->calls || ids_carried || (*reused)[index]->call_ids == message_call_ids(m, ids));
      if (!reusing) end_reuse(index);
      if (reusing) {
        if (!head->system && out.boundaries.empty()) out.boundaries.push_back(items.size());
        const std::size_t first = items.size();
        items.resize(first + head->item_count);
        out.kept.resize(items.size(), nullptr);
        out.kept_bytes.resize(items.size());
        for (std::size_t i = 0; i < head->item_count; ++i)
          out.kept[first + i] = head->items + i;
        if (head->item_count == 1) {
          out.kept_bytes[first] = head->texts;
        } else {
          for (std::size_t i = 0; i < head->item_count; ++i)
            out.kept_bytes[first + i] = head->items[i].bytes;
        }
        if (head->kinds) {
          for (const auto& [id, custom] : (*reused)[index]->call_kinds)
            kinds.call_kinds[id] = custom;
        }
        if (!head->system) {
          out.boundaries.push_back(items.size());
          out.part_starts.push_back({reused->starts(*head), head->starts_count}, first);
        }
        reused_count = index + 1;
        continue;
      }
    }
    const std::size_t first_item = items.size();
    const std::size_t first_left_out = left_out_texts.size();
    told.clear();
    if (const auto* system = std::get_if<message::Message::System>(&m.value)) {
      items.push_back(Value{
          {"type", "message"},
          {"role", wire.quirks().system_role},
          {"content", Value::array({Value{{"type", "input_text"}, {"text", system->content}}})}});
      keep(index, first_item, first_left_out, {}, true);
      continue;
    }
    if (out.boundaries.empty()) out.boundaries.push_back(items.size());
    std::vector<std::size_t> starts;

    if (const auto* user = std::get_if<message::Message::User>(&m.value)) {
      for (const auto& part : user->content) {
        starts.push_back(items.size());
        if (const auto* text = std::get_if<message::Text>(&part)) {
          if (text->text.empty() || blank(text->text)) continue;
          items.push_back(user_item(Value{{"type", "input_text"}, {"text", text->text}}));
        } else if (const auto* image = std::get_if<message::Image>(&part)) {
          auto lowered = lower_image_part(*image);
          if (!lowered) return std::unexpected(unsupported_media_error("image"));
          items.push_back(user_item(std::move(*lowered)));
        } else if (std::holds_alternative<message::Audio>(part)) {
          return std::unexpected(unsupported_media_error("audio"));
        } else if (std::holds_alternative<message::Video>(part)) {
          return std::unexpected(unsupported_media_error("video"));
        } else if (const auto* document = std::get_if<message::Document>(&part)) {
          auto lowered = lower_document_part(*document);
          if (!lowered) return std::unexpected(unsupported_media_error("document"));
          items.push_back(user_item(std::move(*lowered)));
        } else {
          const auto& result = std::get<message::ToolResult>(part);
          const std::string id = wire_call_id(ids, result.call);
          auto parts = lower_tool_output_parts(result.content);
          if (!parts) return std::unexpected(parts.error());
          Value output = *parts;
          if (parts->size() == 1 && is_string_of((*parts)[0], "type", "input_text")) {
            output = (*parts)[0]["text"];
          }
          bool custom = false;
          if (auto found = kinds.call_kinds.find(id); found != kinds.call_kinds.end()) {
            custom = found->second;
          } else {
            custom = named_custom(result.name);
          }
          if (custom) {
            items.push_back(Value{{"type", "custom_tool_call_output"},
                                  {"call_id", id},
                                  {"output", std::move(output)}});
          } else {
            items.push_back(Value{{"type", "function_call_output"},
                                  {"call_id", id},
                                  {"output", std::move(output)},
                                  {"status", "completed"}});
          }
        }
      }
    } else {
      const auto& assistant = std::get<message::AssistantMessage>(m.value);
      bool drop_next_native = false;
      std::size_t text_count = 0;
      for (const auto& part : assistant.content) {
        starts.push_back(items.size());
        std::optional<std::string_view> wire_id;
        if (const auto* call = std::get_if<message::ToolCall>(&part)) {
          wire_id = ids.wire_id(call->id);
          if (!wire_id) wire_id = std::nullopt;
        }
        std::string fallback_id;
        if (const auto* call = std::get_if<message::ToolCall>(&part); call && !wire_id) {
          fallback_id = wire_call_id(ids, call->id);
          wire_id = fallback_id;
        }
        auto outcome = replay_native(part, responses_replay_item, "/call_id", wire_id, true);
        const bool reasoning = std::holds_alternative<message::Reasoning>(part);
        if (drop_next_native && !reasoning) {
          outcome = {};
          drop_next_native = false;
        }
        if (replay_guarded && reasoning && outcome.kind != ReplayNative::Kind::none) {
          auto cipher = outcome.value.is_object() ? outcome.value.find("encrypted_content")
                                                  : outcome.value.end();
          const bool sealed = outcome.value.is_object() && cipher != outcome.value.end() &&
                              cipher->is_string() && !cipher->get_ref<const std::string&>().empty();
          if (!sealed) {
            drop_next_native = true;
            continue;
          }
        }
        if (outcome.kind == ReplayNative::Kind::whole) {
          const Value& item = outcome.value;
          if (item.is_object() && item.contains("call_id") && item["call_id"].is_string() &&
              (is_string_of(item, "type", "function_call") ||
               is_string_of(item, "type", "custom_tool_call"))) {
            tell_kind(item["call_id"].get<std::string>(),
                      is_string_of(item, "type", "custom_tool_call"));
          }
          if (outcome.left_out) left_out_texts.emplace_back(items.size(), outcome.left_out);
          items.push_back(std::move(outcome.value));
          continue;
        }
        const Value hints =
            outcome.kind == ReplayNative::Kind::hints ? outcome.value : Value::object();

        if (const auto* text = std::get_if<message::Text>(&part)) {
          std::string id;
          if (auto given = short_id(hints, 1)) {
            id = *given;
          } else {
            id = "msg_gantry_" + std::to_string(index);
            if (text_count > 0) id += "_" + std::to_string(text_count);
          }
          Value item{{"type", "message"},
                     {"role", "assistant"},
                     {"content", Value::array({Value{{"type", "output_text"},
                                                     {"text", text->text},
                                                     {"annotations", Value::array()}}})},
                     {"status", "completed"},
                     {"id", std::move(id)}};
          if (auto phase = hints.find("phase"); phase != hints.end() && phase->is_string()) {
            item["phase"] = *phase;
          }
          items.push_back(std::move(item));
          ++text_count;
        } else if (const auto* call = std::get_if<message::ToolCall>(&part)) {
          const std::string id = wire_call_id(ids, call->id);
          bool custom = false;
          if (auto type = hints.find("type"); type != hints.end() && type->is_string()) {
            custom = *type == "custom_tool_call";
          } else {
            custom = named_custom(call->function.name);
          }
          tell_kind(id, custom);
          Value item{{"type", custom ? "custom_tool_call" : "function_call"},
                     {"call_id", id},
                     {"name", call->function.name}};
          const auto& arguments = call->function.arguments;
          if (custom) {
            auto input = arguments.is_object() ? arguments.find("input") : arguments.end();
            item["input"] = arguments.is_object() && input != arguments.end() && input->is_string()
                                ? input->get<std::string>()
                                : arguments.dump();
          } else {
            item["arguments"] = arguments.dump();
          }
          if (auto given = short_id(hints, 0);
              given && given->starts_with(custom ? "ctc_" : "fc_")) {
            item["id"] = *given;
          }
          items.push_back(std::move(item));
        } else if (const auto* thought = std::get_if<message::Reasoning>(&part)) {
          auto id = short_id(hints, 1);
          if (!id) continue;
          Value summary = Value::array();
          if (!thought->text.empty()) {
            summary.push_back(Value{{"type", "summary_text"}, {"text", thought->text}});
          }
          Value item{{"type", "reasoning"}, {"id", *id}, {"summary", std::move(summary)}};
          if (auto cipher = hints.find("encrypted_content"); cipher != hints.end()) {
            item["encrypted_content"] = *cipher;
          }
          items.push_back(std::move(item));
        } else if (std::holds_alternative<message::Image>(part)) {
          return std::unexpected(unsupported_media_error("assistant image"));
        } else if (const auto* opaque = std::get_if<message::Opaque>(&part)) {
          if (opaque->replay) items.push_back(opaque->item);
        }
      }
    }
    out.boundaries.push_back(items.size());
    keep(index, first_item, first_left_out, starts, false);
    out.part_starts.push_back(starts);
  }
  if (out.boundaries.empty()) out.boundaries.push_back(items.size());
  if (!out.kept.empty()) {
    out.kept.resize(items.size(), nullptr);
    out.kept_bytes.resize(items.size());
  }
  if (reusing) end_reuse(reused_count);
  if (cache) {
    cache->messages = keeping;
    out.kept_messages = std::move(keeping);
  }
  finished = true;
  return out;
}

}  // namespace gantry_core::providers::openai
