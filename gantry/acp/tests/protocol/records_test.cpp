/*
 * Checks the protocol records and error objects against their wire text. For the records, a JSON
 * case file names a record type, `trip_of` maps that name to a `round_trip` instance, and the test
 * compares the text that comes back with the text the case expects. The refusal, round-trip and
 * forgiveness tests each load the file through `cases`, so they share no state. The schema test
 * hands the same file to a node script instead, and the capability and error tests carry their
 * data inline.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "json/json.h"
#include "strict_json_support.h"

namespace {

namespace protocol = gantry_acp::protocol;
using json::Value;

using acp_test_support::parse;

// Decodes as T and encodes again: the wire text, or "error: <message>".
template <class T>
std::string round_trip(const Value& value) {
  // A failed decode becomes ordinary text, so one string comparison covers both outcomes: a case
  // that ought to be refused but decodes returns JSON and cannot match an "error: " text.
  auto record = protocol::decode<T>(value);
  if (!record) return "error: " + record.error().message;
  return json::write(protocol::encode(*record));
}

using Trip = std::function<std::string(const Value&)>;

// The cases live beside this file, shared with the check against the protocol's own schema.
const std::filesystem::path cases_dir = std::filesystem::path(CORVELLA_PEERS_DIR) / ".." / ".." /
                                        "gantry" / "acp" / "tests" / "protocol";

Value cases() {
  std::ifstream in(cases_dir / "cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

// Template instances are fixed at compile time while the case file names records at run time, so
// this table joins the two. A record newly named in the case file needs an entry here.
Trip trip_of(const std::string& record) {
  static const std::map<std::string, Trip> trips = {
      {"SessionNotification", round_trip<protocol::SessionNotification>},
      {"PromptRequest", round_trip<protocol::PromptRequest>},
      {"PromptResponse", round_trip<protocol::PromptResponse>},
      {"InitializeRequest", round_trip<protocol::InitializeRequest>},
      {"NewSessionRequest", round_trip<protocol::NewSessionRequest>},
      {"SetSessionConfigOptionRequest", round_trip<protocol::SetSessionConfigOptionRequest>},
      {"RequestPermissionRequest", round_trip<protocol::RequestPermissionRequest>},
      {"RequestPermissionResponse", round_trip<protocol::RequestPermissionResponse>},
      {"CreateElicitationRequest", round_trip<protocol::CreateElicitationRequest>},
      {"CreateElicitationResponse", round_trip<protocol::CreateElicitationResponse>},
      {"CancelRequestNotification", round_trip<protocol::CancelRequestNotification>},
      {"ListSessionsResponse", round_trip<protocol::ListSessionsResponse>},
  };
  auto it = trips.find(record);
  // The exception ends the running test at this case, so a misspelled record name fails loudly and
  // the cases after it do not run.
  if (it == trips.end()) throw std::runtime_error("no record " + record);
  return it->second;
}

TEST(Records, refuse_what_the_protocol_does_not_allow_with_the_decoders_texts) {
  const Value all = cases();
  // Without this check an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_FALSE(all["refusals"].empty());
  for (const auto& c : all["refusals"]) {
    EXPECT_EQ(trip_of(c["record"])(c["in"]), "error: " + c["error"].get<std::string>())
        << c["what"];
  }
}

TEST(Records, round_trips_keep_meta_and_the_protocols_order_and_drop_unknown_members) {
  const Value all = cases();
  ASSERT_FALSE(all["round_trips"].empty());
  for (const auto& c : all["round_trips"]) {
    // Both sides are compared as written text, so the order of members counts as well as their
    // values.
    EXPECT_EQ(trip_of(c["record"])(c["in"]), json::write(c["out"])) << c["what"];
  }
}

// Where the protocol forgives a member (a bad value takes its default, a null list reads as empty,
// list items that do not decode are left out), the records forgive it too.
TEST(Records, forgive_what_the_protocol_forgives) {
  const Value all = cases();
  ASSERT_FALSE(all["forgiven"].empty());
  for (const auto& c : all["forgiven"]) {
    // The expected output is kept apart from the input because a forgiven member comes back
    // changed or not at all.
    EXPECT_EQ(trip_of(c["record"])(c["in"]), json::write(c["out"])) << c["what"];
  }
}

// What the records write is what the protocol's schema describes, and what they refuse the
// schema refuses too (where marked).
TEST(Records, encodings_satisfy_the_protocols_schema) {
  const auto peers = std::filesystem::path(CORVELLA_PEERS_DIR);
  // The shell's own failure to find node also gives a non-zero status, so a missing node and a
  // missing ajv package both lead to a skip, not a failure.
  if (std::system("node --version > /dev/null 2>&1") != 0 ||
      !std::filesystem::exists(peers / "node_modules" / "ajv")) {
    GTEST_SKIP() << "node or the peers' packages are not installed";
  }
  // The single quotes keep a path with spaces together as one argument. The script gets the
  // packages' directory first and the case file second.
  const std::string command = "node '" + (cases_dir / "schema_check.mjs").string() + "' '" +
                              peers.string() + "' '" + (cases_dir / "cases.json").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Records, capability_declarations_are_read) {
  // Presence is what declares a capability here: `notices` and `form` are empty objects and still
  // count.
  auto declared = protocol::decode<protocol::ClientCapabilities>(
      parse(R"({"session":{"notices":{}},"elicitation":{"form":{}}})"));
  ASSERT_TRUE(declared);
  EXPECT_TRUE(declared->declares_notices());
  EXPECT_TRUE(declared->declares_elicitation_form());
  // The parents are present but the members asked about are not: `session` is empty and
  // `elicitation` offers `url` alone, so neither question is answered with yes.
  auto silent = protocol::decode<protocol::ClientCapabilities>(
      parse(R"({"session":{},"elicitation":{"url":{}}})"));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->declares_notices());
  EXPECT_FALSE(silent->declares_elicitation_form());
  EXPECT_EQ(protocol::update_kind(protocol::UsageUpdate{}), "usage_update");
}

TEST(Errors, objects_carry_the_codes_messages_and_data_the_editor_sees) {
  const Value params = parse(R"({"sessionId":"s","prompt":"hi"})");
  const json::Error decode_error{"invalid type: string \"hi\", expected a sequence", 0, 0};
  // Each pair holds an error and its exact wire text, member order included. An error without
  // details has no `data` member at all, as "Method not found" shows, while a decoding error
  // carries the message and the JSON that failed to decode.
  const std::vector<std::pair<rpc::Error, const char*>> cases = {
      {protocol::errors::method_not_found(), R"({"code":-32601,"message":"Method not found"})"},
      {protocol::errors::params_not_decodable(decode_error, params),
       R"({"code":-32602,"message":"Invalid params","data":{"error":"invalid type: string \"hi\", expected a sequence","json":{"sessionId":"s","prompt":"hi"},"phase":"deserialization"}})"},
      {protocol::errors::params_not_serializable("bad"),
       R"({"code":-32603,"message":"Internal error","data":{"error":"bad","phase":"serialization"}})"},
      {protocol::errors::session_not_found("nope"),
       R"({"code":-32002,"message":"Resource not found","data":{"sessionId":"nope"}})"},
      {protocol::errors::invalid_request("initialize first"),
       R"({"code":-32600,"message":"initialize first"})"},
      {protocol::errors::connection_terminated(
           "session/prompt", protocol::termination_of(rpc::EndKind::stream_ended)),
       R"({"code":-32603,"message":"Connection terminated","data":{"reason":"connection_terminated","method":"session/prompt","termination":"incoming_closed"}})"},
      {protocol::errors::incoming_transport_closed("session/prompt"),
       R"({"code":-32603,"message":"Incoming transport closed","data":{"reason":"incoming_transport_closed","method":"session/prompt"}})"},
      {protocol::errors::result_not_decodable(json::Error{"unknown variant", 0, 0}, parse("{}")),
       R"({"code":-32700,"message":"Parse error","data":{"error":"unknown variant","json":{},"phase":"deserialization"}})"},
  };
  for (const auto& [error, wire] : cases)
    EXPECT_EQ(json::write(protocol::errors::to_json(error)), wire);
}

}  // namespace
