/*
 * Moves image bytes out of messages on their way into a log and puts them back on the way out.
 * Storing hands the bytes of an inline image to a writer callback under a name derived from them
 * and leaves a `blob:<name>` URL in a copy of the message; loading follows such URLs through a
 * reader callback and puts base64 in their place. Both directions share one walk over the message,
 * so an image the walk does not reach is neither stored nor loaded.
 */
#include "gantry/memory/blobs.h"

#include "gantry/memory/writer.h"
#include "json/base64.h"

namespace gantry_memory {

namespace message = gantry_core::completion::message;

namespace {

constexpr std::string_view blob_prefix = "blob:";

// Indexed by the numeric value of ImageMediaType: the order must follow the enum's, and a media
// type without an entry here would read past the end.
constexpr std::string_view extensions[] = {"jpg", "png", "gif", "webp", "heic", "heif", "svg"};

// Visits every image the log moves into blobs: user image parts, images inside a user's tool
// results, and assistant image parts.
template <class Visit>
void each_image(message::Message& m, Visit&& visit) {
  if (auto* user = std::get_if<message::Message::User>(&m.value)) {
    for (auto& part : user->content) {
      if (auto* image = std::get_if<message::Image>(&part)) visit(*image);
      if (auto* result = std::get_if<message::ToolResult>(&part)) {
        for (auto& item : result->content)
          if (auto* image = std::get_if<message::Image>(&item)) visit(*image);
      }
    }
  } else if (auto* reply = std::get_if<message::AssistantMessage>(&m.value)) {
    for (auto& part : reply->content)
      if (auto* image = std::get_if<message::Image>(&part)) visit(*image);
  }
}

bool is_inline(const message::Image& image) {
  return std::holds_alternative<message::DocumentSourceKind::Base64>(image.data.value) ||
         std::holds_alternative<message::DocumentSourceKind::Raw>(image.data.value);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  return json::decode_base64(text);
}

std::string encode_base64(std::string_view bytes) {
  return json::encode_base64(bytes);
}

// Equal bytes of one media type give one name; an image without a media type becomes
// `<digest>.bin`.
std::string blob_name(std::string_view bytes, std::optional<message::ImageMediaType> media_type) {
  std::string_view ext = media_type ? extensions[static_cast<std::size_t>(*media_type)] : "bin";
  return sha256_hex(bytes) + "." + std::string(ext);
}

bool has_inline_images(const message::Message& m) {
  bool found = false;
  // The walk takes a mutable message so that it can serve writers too; the cast holds only while
  // this lambda leaves the images unchanged.
  each_image(const_cast<message::Message&>(m),
             [&](message::Image& image) { found = found || is_inline(image); });
  return found;
}

std::expected<message::Message, std::string> store_images_as_blobs(const message::Message& m,
                                                                   const BlobWriter& write) {
  if (!has_inline_images(m)) return m;
  message::Message copy = m;
  std::optional<std::string> failure;
  each_image(copy, [&](message::Image& image) {
    // The walk cannot be stopped, so after a failed write the remaining images are passed over and
    // the whole copy is dropped below.
    if (failure) return;
    std::optional<std::string> bytes;
    if (const auto* b64 = std::get_if<message::DocumentSourceKind::Base64>(&image.data.value)) {
      bytes = decode_base64(b64->value);
    } else if (const auto* raw = std::get_if<message::DocumentSourceKind::Raw>(&image.data.value)) {
      bytes = std::string(raw->bytes.begin(), raw->bytes.end());
    }
    // Base64 that does not decode stays inline as it is and is no failure.
    if (!bytes) return;
    std::string name = blob_name(*bytes, image.media_type);
    if (auto written = write(name, *bytes); !written) {
      failure = written.error();
      return;
    }
    image.data.value = message::DocumentSourceKind::Url{std::string(blob_prefix) + name};
  });
  if (failure) return std::unexpected(*failure);
  return copy;
}

LoadedImages load_blob_images(message::Message m, const BlobReader& read) {
  LoadedImages out;
  each_image(m, [&](message::Image& image) {
    const auto* url = std::get_if<message::DocumentSourceKind::Url>(&image.data.value);
    if (!url || !url->value.starts_with(blob_prefix)) return;
    const std::string_view name = std::string_view(url->value).substr(blob_prefix.size());
    auto bytes = read(name);
    if (!bytes) {
      // The first failure is the one reported. Later images are still tried, and one that fails
      // keeps its blob URL.
      if (!out.failure) out.failure = bytes.error();
      return;
    }
    // A blob is named by the digest of its bytes: other bytes under that name are not the image.
    if (name.substr(0, name.find('.')) != sha256_hex(*bytes)) {
      if (!out.failure)
        out.failure = "the blob " + std::string(name) + " no longer matches its digest";
      return;
    }
    // An image stored from Raw also comes back as Base64.
    image.data.value = message::DocumentSourceKind::Base64{encode_base64(*bytes)};
  });
  out.message = std::move(m);
  return out;
}

}  // namespace gantry_memory
