// The input items of a Responses request: system, user and assistant messages, tool calls with
// their outputs and reasoning items, with the provider's own stored items replayed where they
// are still current.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/openai/responses_api/wire.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// The texts of kept items, written one after another, each followed by the comma that parts it
// from the next item in a body: the items of consecutive messages lie side by side, and a body
// writes a run of them as one piece. Only the lowering that keeps items (under its cache's lock)
// appends, and only past what it wrote before, so the texts already in place do not move or
// change while bodies are written from them.
class KeptTexts {
 public:
  explicit KeptTexts(std::size_t capacity)
      : data_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}
  std::size_t capacity() const { return capacity_; }
  std::size_t room() const { return capacity_ - used_; }
  // Appends `text` (which fits in the room left); where it now lies.
  const char* append(std::string_view text) {
    char* at = data_.get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    return at;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// One item of a kept message, as the body writes it.
// A long conversation holds two of these an exchange, so they are kept small: the text lies in
// its message's texts, and only a system message keeps its first part's text.
struct KeptItem {
  std::string_view bytes;         // the item's JSON text, with any left-out text in its place
  bool system = false;            // a message in the wire's system role
  bool takes_breakpoint = false;  // a prompt-cache breakpoint can be placed on it
  // A system message's first part's text, when it is one; none for every other item.
  std::unique_ptr<const std::string> system_text;
  // An item whose message text is long is kept without it: the text, where its message holds
  // it, goes `text_at` bytes into `bytes` (as a JSON string). A reply of many megabytes is so
  // held once, by its message, instead of again among the kept texts.
  const std::string* text = nullptr;
  std::size_t text_at = 0;
};

// A message lowered on an earlier call: its items and what its lowering read and told.
struct KeptMessage {
  std::shared_ptr<const completion::message::Message> message;
  std::vector<std::string> call_ids;  // the wire ids of its calls and results, in part order
  std::vector<std::pair<std::string, bool>> call_kinds;  // the call kinds it recorded, in order
  bool system = false;
  std::vector<KeptItem> items;
  std::shared_ptr<const KeptTexts> texts;  // where its items' texts lie
};

// The kept messages of a conversation's front, in order, with what a call that reuses them
// reads of each held side by side: a long conversation's kept messages are matched without a
// visit to each one.
class KeptMessages {
 public:
  struct Head {
    const completion::message::Message* message = nullptr;
    const KeptItem* items = nullptr;
    std::uint32_t item_count = 0;
    std::uint32_t starts_at = 0;  // its part starts, in `starts`
    std::uint32_t starts_count = 0;
    bool system = false;
    bool calls = false;  // it has call ids
    bool kinds = false;  // it recorded call kinds
    // Its items' texts, commas between: read from here, a long list's items are not each
    // looked up where they are held.
    std::string_view texts;
  };

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const std::shared_ptr<const KeptMessage>& operator[](std::size_t i) const { return list_[i]; }
  const Head& head(std::size_t i) const { return heads_[i]; }
  const std::size_t* starts(const Head& head) const { return starts_.data() + head.starts_at; }

  void reserve(std::size_t count) {
    list_.reserve(count);
    heads_.reserve(count);
  }
  void clear() { resize(0); }
  // Keeps the first `count` messages.
  void resize(std::size_t count) {
    if (count >= list_.size()) return;
    starts_.resize(heads_[count].starts_at);
    list_.resize(count);
    heads_.resize(count);
  }
  // The first `count` messages of `other`, in place of these.
  void assign_front(const KeptMessages& other, std::size_t count) {
    count = std::min(count, other.size());
    list_.assign(other.list_.begin(), other.list_.begin() + static_cast<std::ptrdiff_t>(count));
    heads_.assign(other.heads_.begin(), other.heads_.begin() + static_cast<std::ptrdiff_t>(count));
    const std::size_t starts =
        count < other.size() ? other.heads_[count].starts_at : other.starts_.size();
    starts_.assign(other.starts_.begin(),
                   other.starts_.begin() + static_cast<std::ptrdiff_t>(starts));
  }
  // Appends a message with its part starts, each counted from its first item.
  void push_back(std::shared_ptr<const KeptMessage> kept, std::span<const std::size_t> starts) {
    Head head;
    head.message = kept->message.get();
    head.items = kept->items.data();
    head.item_count = static_cast<std::uint32_t>(kept->items.size());
    head.starts_at = static_cast<std::uint32_t>(starts_.size());
    head.starts_count = static_cast<std::uint32_t>(starts.size());
    head.system = kept->system;
    head.calls = !kept->call_ids.empty();
    head.kinds = !kept->call_kinds.empty();
    if (!kept->items.empty()) {
      const std::string_view last = kept->items.back().bytes;
      const char* first = kept->items.front().bytes.data();
      head.texts =
          std::string_view(first, static_cast<std::size_t>(last.data() + last.size() - first));
    }
    starts_.insert(starts_.end(), starts.begin(), starts.end());
    heads_.push_back(head);
    list_.push_back(std::move(kept));
  }

 private:
  std::vector<std::shared_ptr<const KeptMessage>> list_;
  std::vector<Head> heads_;
  std::vector<std::size_t> starts_;
};

// The input items of the last call on one connection, message by message. A call that starts
// with the same messages (the very objects), under the same call ids and settings, writes those
// items from here: a long conversation is lowered and written once, not again on every call.
// The list is shared with the bodies being written from it; a call changes it in place only
// when nothing else holds it, so a call that adds a message to a long conversation does not
// copy the list.
struct ResponsesInputCache {
  std::mutex mutex;
  std::string system_role;
  bool replay_guarded = false;
  std::vector<std::string> custom_names;
  std::map<std::string, bool> given_call_kinds;
  std::shared_ptr<KeptMessages> messages = std::make_shared<KeptMessages>();
  std::shared_ptr<KeptTexts> texts;  // where the next kept items' texts go
  // The call ids of the last input: the messages they were assigned over (the very objects, in
  // order), and the table, which an input with those messages in front goes on from.
  std::vector<std::shared_ptr<const completion::message::Message>> id_messages;
  WireCallIds ids;
};

// Per non-system message: the item index at which each of its parts began. Every message's
// starts are held in one list, so that a long conversation's lowering does not make (and drop)
// a list for each of its messages.
class PartStarts {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::span<const std::size_t> operator[](std::size_t message) const {
    const std::size_t from = message == 0 ? 0 : ends_[message - 1];
    return {starts_.data() + from, ends_[message] - from};
  }
  // The next message's starts, each moved on by `offset`.
  void push_back(std::span<const std::size_t> starts, std::size_t offset = 0) {
    for (const std::size_t start : starts)
      starts_.push_back(start + offset);
    ends_.push_back(starts_.size());
  }
  bool operator==(const PartStarts&) const = default;

 private:
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> ends_;  // where each message's starts end in `starts_`
};

struct LoweredInput {
  std::vector<json::Value> items;
  // Where the first non-system message's items begin, then the item count after each
  // non-system message (one entry, the total, when there is none).
  std::vector<std::size_t> boundaries;
  PartStarts part_starts;
  // Items replayed with their text left out: the item's index and the conversation's text.
  std::vector<std::pair<std::size_t, const std::string*>> left_out_texts;
  // Per item: the kept item it stands for (its entry in `items` is null), else none.
  std::vector<const KeptItem*> kept;
  // Per item: the JSON text of the kept item it stands for, else empty.
  std::vector<std::string_view> kept_bytes;
  // What keeps those kept items alive while the body is written.
  std::shared_ptr<const KeptMessages> kept_messages;
};

// Marks the last cacheable part of an item that takes a prompt-cache breakpoint; false when it
// takes none.
bool place_prompt_cache_breakpoint(json::Value& item);
// Whether `place_prompt_cache_breakpoint` would mark the item, leaving it as it is.
bool takes_prompt_cache_breakpoint(const json::Value& item);

std::expected<LoweredInput, completion::CompletionError> lower_responses_input(
    const std::vector<std::shared_ptr<const completion::message::Message>>& messages,
    const Responses& wire, std::string_view model, ToolKinds& kinds, bool store_off,
    ResponsesInputCache* cache = nullptr);

}  // namespace gantry_core::providers::openai
