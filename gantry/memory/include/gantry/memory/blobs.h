// Images of the log's messages kept as files of the session: an image's bytes go to
// `blobs/<sha256>.<ext>` and the message holds the reference "blob:<sha256>.<ext>" instead.
// Equal bytes with an equal media type share one blob.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"

namespace gantry_memory {

// Strict RFC 4648 base64 (alphabet with '+' and '/', '=' padding): the padding must be canonical
// and the unused bits of the last character zero. Nothing when the text does not decode. Both
// are json::decode_base64 and json::encode_base64 in the standard form.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// "<sha256 of the bytes>.<extension of the media type>" ("bin" without a media type).
std::string blob_name(std::string_view bytes,
                      std::optional<gantry_core::completion::message::ImageMediaType> media_type);

bool has_inline_images(const gantry_core::completion::message::Message& message);

// Writes one blob (name without the "blobs/" folder); the error text on failure.
using BlobWriter =
    std::function<std::expected<void, std::string>(std::string_view name, std::string_view bytes)>;
using BlobReader = std::function<std::expected<std::string, std::string>(std::string_view name)>;

// The message with its inline images (base64 that decodes, raw bytes) turned into blob
// references; the first failure of the writer otherwise. Audio, video and documents stay inline.
std::expected<gantry_core::completion::message::Message, std::string> store_images_as_blobs(
    const gantry_core::completion::message::Message& message, const BlobWriter& write);

struct LoadedImages {
  gantry_core::completion::message::Message message;
  std::optional<std::string> failure;  // the first blob that could not be read
};
// The message with its blob references turned back into base64 data; an image whose blob cannot
// be read, or whose bytes no longer match the digest its name holds, keeps its reference.
LoadedImages load_blob_images(gantry_core::completion::message::Message message,
                              const BlobReader& read);

}  // namespace gantry_memory
