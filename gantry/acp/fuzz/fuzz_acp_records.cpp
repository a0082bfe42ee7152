// Fuzz entry for the protocol's record decoders: any bytes that read as JSON decode into each
// record or fail with a message, never crash; whatever decodes encodes to a value that decodes
// again into the same record and encodes to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/acp/protocol/records.h"
#include "json/json.h"

namespace {

namespace protocol = gantry_acp::protocol;

template <class T>
void check(const json::Value& value) {
  auto record = protocol::decode<T>(value);
  if (!record) {
    if (record.error().message.empty()) std::abort();
    return;
  }
  const json::Value encoded = protocol::encode(*record);
  auto again = protocol::decode<T>(encoded);
  if (!again || !(*again == *record)) std::abort();
  if (json::write(protocol::encode(*again)) != json::write(encoded)) std::abort();
}

template <class... T>
void check_all(const json::Value& value) {
  (check<T>(value), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text, {json::Duplicates::keep_last});
  if (!value) return 0;
  check_all<protocol::SessionNotification, protocol::PromptRequest, protocol::PromptResponse,
            protocol::InitializeRequest, protocol::InitializeResponse, protocol::NewSessionRequest,
            protocol::NewSessionResponse, protocol::LoadSessionRequest,
            protocol::ResumeSessionRequest, protocol::ListSessionsRequest,
            protocol::ListSessionsResponse, protocol::CloseSessionRequest,
            protocol::CancelNotification, protocol::SetSessionConfigOptionRequest,
            protocol::SetSessionConfigOptionResponse, protocol::CancelRequestNotification,
            protocol::RequestPermissionRequest, protocol::RequestPermissionResponse,
            protocol::CreateElicitationRequest, protocol::CreateElicitationResponse>(*value);
  // The update alone, as plugins hand it over, and the content blocks of a prompt.
  if (value->is_object()) {
    if (auto update = value->find("update"); update != value->end())
      check<protocol::SessionUpdate>(*update);
    if (auto prompt = value->find("prompt"); prompt != value->end() && prompt->is_array()) {
      for (const auto& block : *prompt)
        check<protocol::ContentBlock>(block);
    }
  }
  return 0;
}
