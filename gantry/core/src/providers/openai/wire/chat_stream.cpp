/*
 * Reads a chat reply that arrives as a run of JSON chunks, keeping what has been learned so far in
 * a ChatStreamState that the caller passes in again with each chunk. read_chat_chunk_meta updates
 * that state with ids, usage, extra members and the finish reason, then returns the choice so that
 * its content can be read next. Finish words are turned into a Kind through lookup tables, with
 * the provider's quirks taking precedence. The other functions work on parts of a choice: one
 * steps through citations with a cursor, one merges tool call fragments into a single object, and
 * one judges whether that object's arguments are whole.
 */
#include "gantry/core/providers/openai/wire/chat_stream.h"

#include "gantry/core/providers/openai/wire/chat_parts.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

namespace gantry_core::providers::openai {
namespace {

using Kind = catalog::FinishReason::Kind;

// The text is a view that owns nothing, so a row has to point at storage that outlives the table,
// as the literals below do.
struct Named {
  std::string_view text;
  Kind kind;
};

// Compared byte for byte without lowering: "stop" is found, while "STOP" falls through and becomes
// Kind::other with its text kept.
constexpr Named common_finishes[] = {{"end", Kind::stop},
                                     {"eos", Kind::stop},
                                     {"stop", Kind::stop},
                                     {"end_turn", Kind::stop},
                                     {"stop_sequence", Kind::stop},
                                     {"length", Kind::length},
                                     {"max_tokens", Kind::length},
                                     {"model_length", Kind::length},
                                     {"tool_calls", Kind::tool_calls},
                                     {"function_call", Kind::tool_calls},
                                     {"content_filter", Kind::content_filter}};

// Without "end" and "eos".
constexpr Named native_finishes[] = {{"stop", Kind::stop},
                                     {"end_turn", Kind::stop},
                                     {"complete", Kind::stop},
                                     {"completed", Kind::stop},
                                     {"stop_sequence", Kind::stop},
                                     {"length", Kind::length},
                                     {"max_tokens", Kind::length},
                                     {"model_length", Kind::length},
                                     {"max_output_tokens", Kind::length},
                                     {"tool_use", Kind::tool_calls},
                                     {"tool_calls", Kind::tool_calls},
                                     {"function_call", Kind::tool_calls},
                                     {"spii", Kind::content_filter},
                                     {"safety", Kind::content_filter},
                                     {"blocklist", Kind::content_filter},
                                     {"content_filter", Kind::content_filter},
                                     {"prohibited_content", Kind::content_filter}};

// The text is kept just for Kind::other, where the kind alone would lose what the upstream said;
// for known kinds it stays empty.
catalog::FinishReason reason_of(Kind kind, std::string_view text) {
  catalog::FinishReason reason{kind, {}};
  if (kind == Kind::other) reason.text = std::string(text);
  return reason;
}

// An unknown word is not an error: it comes back as Kind::other carrying the word itself.
catalog::FinishReason look_up(std::span<const Named> table, std::string_view text) {
  for (const Named& named : table) {
    if (named.text == text) return reason_of(named.kind, text);
  }
  return reason_of(Kind::other, text);
}

// Gives a pointer into `object` rather than a copy, so it must not be used after that object is
// changed or destroyed. A missing member, a non-string and an empty string all give null, which
// lets callers treat them alike.
const std::string* non_empty_string(const json::Value& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  const auto* text = it->get_ptr<const std::string*>();
  return text->empty() ? nullptr : text;
}

// Stores a copy of `value` unless the stored one is equal.
void keep_latest(std::optional<json::Value>& slot, const json::Value& value) {
  if (!slot || *slot != value) slot = value;
}

// True just for a choice that clearly states an index above zero. A missing index, one that is not
// an integer, a negative one or an element that is no object counts as the first choice: 1 gives
// true, while "1" and -1 give false.
bool is_other_index(const json::Value& choice) {
  if (!choice.is_object()) return false;
  auto index = choice.find(std::string_view("index"));
  if (index == choice.end()) return false;
  // Unsigned values are tested first because is_number_integer also holds for them, and one above
  // the signed 64-bit range would turn negative in the signed branch.
  if (index->is_number_unsigned()) return index->get<std::uint64_t>() != 0;
  if (index->is_number_integer()) return index->get<std::int64_t>() > 0;
  return false;
}

}  // namespace

catalog::FinishReason chat_finish_reason(std::string_view text,
                                         const catalog::openai::Quirks& quirks) {
  // The provider's own pairs are searched before the common table, so a quirk can give a common
  // word another meaning.
  for (const catalog::openai::FinishPair& pair : quirks.finishes) {
    if (pair.text == text) return reason_of(pair.reason, text);
  }
  return look_up(common_finishes, text);
}

catalog::FinishReason native_finish_reason(std::string_view text) {
  std::string lowered(text);
  // Lowers the ASCII letters alone, independent of the locale, so bytes of multi-byte characters
  // pass through unchanged. "MAX_TOKENS" thus matches "max_tokens", and an unknown word is kept in
  // its lowered form.
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return look_up(native_finishes, lowered);
}

// The returned pointer lies inside `payload`, which must outlive its use. It is null when the
// payload is no object or has no usable choice, and it may point at an element that is not an
// object, so the caller still has to check the type.
const json::Value* read_chat_chunk_meta(ChatStreamState& state, const json::Value& payload) {
  if (!payload.is_object()) return nullptr;
  // One walk over the members finds all those read here (the first of a repeated name, as a
  // lookup by name would).
  constexpr std::string_view extra_names[] = {"citations", "search_results", "web_search",
                                              "venice_parameters", "cost"};
  const json::Value* id = nullptr;
  const json::Value* model = nullptr;
  const json::Value* choices = nullptr;
  const json::Value* usage = nullptr;
  const json::Value* extras[std::size(extra_names)] = {};
  // Lets the chunks without such members skip the second loop over the names.
  bool any_extra = false;
  for (const auto& [key, value] : payload.get_ref<const json::Value::object_t&>()) {
    const std::string_view name = key;
    if (name == "id") {
      if (id == nullptr) id = &value;
    } else if (name == "model") {
      if (model == nullptr) model = &value;
    } else if (name == "choices") {
      if (choices == nullptr) choices = &value;
    } else if (name == "usage") {
      if (usage == nullptr) usage = &value;
    } else {
      for (std::size_t n = 0; n < std::size(extra_names); ++n) {
        if (name == extra_names[n] && extras[n] == nullptr) {
          extras[n] = &value;
          any_extra = true;
        }
      }
    }
  }

  if (id != nullptr && id->is_string()) {
    const auto& text = id->get_ref<const std::string&>();
    // Comparing first avoids a new assignment for chunks that repeat the same id. A different id
    // replaces the stored one, even if it is empty.
    if (state.response_id != text) state.response_id = text;
  }
  if (model != nullptr && model->is_string()) {
    const auto& text = model->get_ref<const std::string&>();
    if (state.model != text) state.model = text;
  }

  const json::Value* choice = nullptr;
  if (choices != nullptr && choices->is_array()) {
    // Takes the first element not marked as another choice: from indexes 1 and 0, in that order,
    // the second element is chosen. If all are marked with higher indexes, the choice stays null.
    for (const json::Value& element : *choices) {
      if (!is_other_index(element)) {
        choice = &element;
        break;
      }
    }
  }

  // Usage at the top of the chunk wins over usage inside the choice; a null there counts as
  // absent, so the choice is still asked.
  if (usage != nullptr && !usage->is_null()) {
    keep_latest(state.usage, *usage);
  } else if (choice != nullptr && choice->is_object()) {
    if (auto inner = choice->find(std::string_view("usage"));
        inner != choice->end() && !inner->is_null()) {
      keep_latest(state.usage, *inner);
    }
  }

  for (std::size_t n = 0; any_extra && n < std::size(extra_names); ++n) {
    const json::Value* value = extras[n];
    // A null does not erase a value that an earlier chunk brought.
    if (value == nullptr || value->is_null()) continue;
    auto stored = state.extras.find(extra_names[n]);
    if (stored != state.extras.end() && *stored == *value) continue;
    state.extras[std::string(extra_names[n])] = *value;
  }

  if (choice != nullptr && choice->is_object()) {
    std::optional<catalog::FinishReason> read;
    // finish_reason comes first, and the native word is consulted when that one is missing, null
    // or empty and the quirk allows it. With finish_reason null and a native "SAFETY", the result
    // is Kind::content_filter.
    if (const std::string* text = non_empty_string(*choice, "finish_reason")) {
      read = chat_finish_reason(*text, state.quirks);
    } else if (const std::string* native = non_empty_string(*choice, "native_finish_reason");
               native != nullptr && state.quirks.native_finish_reason) {
      read = native_finish_reason(*native);
    }
    // A chunk without a finish leaves the earlier one standing. finish_seen is what
    // ChatReader::end_of_body checks to decide whether a body that just ends still completes the
    // reply.
    if (read) {
      state.finish_reason = std::move(*read);
      state.finish_seen = true;
    }
  }
  return choice;
}

// Meant to be called repeatedly with the same `at`: each call moves it past the citation it
// returns, and nullopt means that `end` was reached. Elements that are no url citation or lack a
// url are skipped.
std::optional<completion::message::Citations> next_url_citation(json::Value::const_iterator& at,
                                                                json::Value::const_iterator end) {
  namespace message = completion::message;
  for (; at != end; ++at) {
    const json::Value& element = *at;
    if (!element.is_object()) continue;
    auto type = element.find("type");
    if (type == element.end() || !type->is_string() || *type != "url_citation") continue;
    auto nested = element.find("url_citation");
    // The fields may sit in a nested "url_citation" object or directly on the element; both shapes
    // are read by the same code below.
    const json::Value& cited = nested != element.end() ? *nested : element;
    if (!cited.is_object()) continue;
    const std::string* url = non_empty_string(cited, "url");
    if (url == nullptr) continue;
    message::Source source;
    source.location.value = message::SourceLocation::Url{*url};
    if (const std::string* title = non_empty_string(cited, "title")) source.title = *title;
    if (const std::string* quoted = non_empty_string(cited, "content")) source.cited_text = *quoted;
    message::Citations citations;
    citations.list.push_back(message::Citation{std::nullopt, {std::move(source)}});
    // Returning leaves the loop before its own increment runs, so without this step the next call
    // would give the same citation again.
    ++at;
    return citations;
  }
  return std::nullopt;
}

void merge_call_fragment(json::Value& native, const json::Value& fragment) {
  // A fresh call starts as null, and this makes it an object even when the fragment itself turns
  // out to be unusable.
  if (!native.is_object()) native = json::Value::object();
  if (!fragment.is_object()) return;
  merge_json_delta(native, fragment);
  // Erased after the merge because any fragment can bring the member in again.
  native.erase("index");
}

// Works on the call as merged so far, so it can be asked again after each fragment.
CallArgumentState tool_call_argument_state(const json::Value& native) {
  CallArgumentState state;
  if (native.is_object()) {
    if (auto type = native.find("type");
        type != native.end() && type->is_string() && *type == "custom") {
      const json::Value* input = nullptr;
      if (auto custom = native.find("custom"); custom != native.end() && custom->is_object()) {
        if (auto found = custom->find("input"); found != custom->end() && !found->is_null()) {
          input = &*found;
        }
      }
      // Missing or null input becomes an empty string, so custom_input is set for any custom call;
      // the completeness check below relies on that.
      state.custom_input = input != nullptr ? *input : json::Value("");
    }
  }
  const json::Value* arguments = nullptr;
  if (native.is_object()) {
    if (auto function = native.find("function");
        function != native.end() && function->is_object()) {
      if (auto found = function->find("arguments"); found != function->end()) arguments = &*found;
    }
  }
  // Without arguments, a custom call counts as complete and a function call does not.
  if (arguments == nullptr || arguments->is_null()) {
    state.complete = state.custom_input.has_value();
  } else if (arguments->is_string()) {
    // Blank text stands for an empty object; anything else must be one whole object.
    state.complete = arguments_complete(arguments->get_ref<const std::string&>());
  } else {
    // Arguments sent as JSON rather than text are complete if they are an object; an array or a
    // number is not.
    state.complete = arguments->is_object();
  }
  return state;
}

}  // namespace gantry_core::providers::openai
