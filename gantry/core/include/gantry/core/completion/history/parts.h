// Small operations on content parts that lowering and reply assembly are built from: ids that
// are unique within one request, attaching a provider's native item, copying a part without it,
// and recognising an image's format from its base64 data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gantry/core/completion/message.h"

namespace gantry_core::completion::history {

// A string hash under a key drawn at random for each new hasher, so that ids a provider chose
// cannot be made to collide on purpose.
struct KeyedHash {
  KeyedHash();
  std::size_t operator()(std::string_view text) const;
  std::uint64_t key = 0;
};

using IdSet = std::unordered_set<std::string, KeyedHash>;
using Renames = std::vector<std::pair<message::CallId, message::CallId>>;

// The text of a call id: the provider's text, or the local UUID's hyphenated form.
std::string call_id_text(const message::CallId& id);

// The id to use for a call whose id text is `text`: while the candidate was given out already
// (in `used` or `seen`), the base-36 digits of a counter 1, 2, ... replace its last characters.
// The candidate is added to `seen` and the pair (stored, used) appended to `renames`.
message::CallId unique_call_id(std::string_view text, const message::CallId& stored,
                               Renames& renames, IdSet& seen, const IdSet& used);

// The part with a new native record for `item`; an opaque part is given back unchanged.
message::AssistantContent attach_native(message::AssistantContent part, json::Value item);

// A copy of the part without its native record.
message::AssistantContent copy_without_native(const message::AssistantContent& part);

// The image type the first bytes of base64 data show, or none.
std::optional<message::ImageMediaType> sniff_image_type(std::string_view base64);

// A raw source turned into base64, and an unknown media type filled in where the data shows one.
message::Image normalize_image_source(message::Image image);

// Each message moved into its own shared pointer, in order.
std::vector<std::shared_ptr<const message::Message>> share_messages(
    std::vector<message::Message> messages);

// Standard alphabet; with `padded` the text must come in whole groups of four with canonical
// padding, without it no padding may stand. Trailing bits must be zero.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, bool padded);

// Standard alphabet with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace gantry_core::completion::history
