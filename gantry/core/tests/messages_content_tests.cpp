// Messages content blocks: user parts, tool results, assistant items with native replay, and
// the cache-marker check, as the compact JSON that goes on the wire.
#include <gtest/gtest.h>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/providers/anthropic/content.h"

namespace gantry_core::providers::anthropic {
namespace {

using json::Value;
using Source = message::DocumentSourceKind;

// "-" for nothing, "error: <text>" for a refusal, else the block's compact JSON.
std::string shown(const std::expected<std::optional<Value>, completion::CompletionError>& out) {
  // The outer `expected` has to be tested first, because dereferencing it while it holds an error
  // is undefined behaviour. The error text already carries its own "RequestError: " prefix, so the
  // expectations spell that out after "error: ".
  if (!out) return "error: " + out.error().text();
  // Two stars reach the value, one for the `expected` and one for the `optional`. An empty
  // optional is a success that yields no block, and "-" keeps it distinct from a refusal.
  return *out ? json::write(**out) : "-";
}

// The default empty table makes call ids fall back to their own text, so a caller passes a table
// only when it checks assigned ids.
std::string shown_user(const message::UserContent& part, const WireCallIds& table = {}) {
  return shown(lower_messages_content(part, table));
}

// `type` is optional because its absence is a case of its own: an untyped base64 image is refused,
// while an untyped file image goes through.
message::Image image(Source data, std::optional<message::ImageMediaType> type) {
  return message::Image{std::move(data), type, std::nullopt, std::nullopt};
}

message::Document document(message::DocumentData data,
                           std::optional<message::DocumentMediaType> type,
                           std::optional<Value> params = std::nullopt) {
  return message::Document{std::move(data), type, std::move(params)};
}

// Wraps a source as document data, the alternative to `DocumentData::Text`, which holds its text
// inline and has no source.
message::DocumentData source(Source kind) {
  return message::DocumentData{std::move(kind)};
}

// Results built here answer the provider id `toolu_1`, which is why the expected blocks repeat it.
// `error` shows on the wire only when true: a successful result has no `is_error` key at all.
message::ToolResult result(std::vector<message::ToolResultContent> content, bool error) {
  return message::ToolResult{message::CallId::provider("toolu_1"), "read", std::move(content),
                             error};
}

// Compares the exact JSON text, so key order and dropped keys are checked along with the values.
TEST(messages_content, user_parts_lower_to_blocks_nothing_or_refusals) {
  using IT = message::ImageMediaType;
  using DT = message::DocumentMediaType;
  // Refused media share this one text whatever the cause (an unsupported type, a missing type, a
  // bad encoding), so only the row's label tells which rule it covers.
  const std::string refused =
      "error: RequestError: Anthropic cannot receive this media in its form";
  const Source b64{Source::Base64{"aGVsbG8="}};
  // A url image needs no supported type, and even `svg` passes. A url document passes untyped or
  // as pdf but is refused as csv.
  const Source url{Source::Url{"https://x.test/a"}};
  // `part` is the variant itself, so texts, media, documents and tool results sit in one table and
  // go through the same call.
  struct Case {
    const char* what;
    message::UserContent part;
    std::string expected;
  };
  // Base64 markdown is decoded and sent as plain text, `IyBIaQ==` giving `# Hi`, so its encoding
  // is checked strictly. `IyBIa` has five characters, not a multiple of four. `IyBIaR==` ends in R
  // (17, 010001) where Q (16, 010000) leaves the four unused low bits zero. Of the document params
  // only `title` and `citations.enabled` survive, and bad citations are reported ahead of an
  // unusable source. A failed result that is empty or holds only an image gets a fixed text. Among
  // result items, blank text is dropped and JSON becomes compact text.
  const Case cases[] = {
      {"blank text", message::Text{" \t\n", {}, {}}, "-"},
      {"text kept as is", message::Text{" hi ", {}, {}}, R"({"type":"text","text":" hi "})"},
      {"webp image", image(b64, IT::webp),
       R"({"type":"image","source":{"type":"base64","media_type":"image/webp","data":"aGVsbG8="}})"},
      {"heic image", image(b64, IT::heic), refused},
      {"untyped image", image(b64, std::nullopt), refused},
      {"url image of any type", image(url, IT::svg),
       R"({"type":"image","source":{"type":"url","url":"https://x.test/a"}})"},
      {"file image", image(Source{Source::FileId{"file_9"}}, std::nullopt),
       R"({"type":"image","source":{"type":"file","file_id":"file_9"}})"},
      {"audio", message::Audio{url, std::nullopt}, refused},
      {"video", message::Video{url, std::nullopt, std::nullopt}, refused},
      {"plain text document", document(message::DocumentData{message::DocumentData::Text{"x"}}, {}),
       R"({"type":"document","source":{"type":"text","media_type":"text/plain","data":"x"}})"},
      {"base64 markdown", document(source(Source{Source::Base64{"IyBIaQ=="}}), DT::markdown),
       R"({"type":"document","source":{"type":"text","media_type":"text/plain","data":"# Hi"}})"},
      {"markdown not base64", document(source(Source{Source::Base64{"IyBIa"}}), DT::markdown),
       refused},
      {"markdown with stray bits",
       document(source(Source{Source::Base64{"IyBIaR=="}}), DT::markdown), refused},
      {"markdown not UTF-8", document(source(Source{Source::Base64{"//4="}}), DT::markdown),
       refused},
      {"base64 pdf", document(source(Source{Source::Base64{"JVBE"}}), DT::pdf),
       R"({"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"JVBE"}})"},
      {"untyped base64 document", document(source(Source{Source::Base64{"JVBE"}}), std::nullopt),
       refused},
      {"url document of a text type", document(source(url), DT::csv), refused},
      {"untyped url document", document(source(url), std::nullopt),
       R"({"type":"document","source":{"type":"url","url":"https://x.test/a"}})"},
      {"file document", document(source(Source{Source::FileId{"f"}}), DT::html),
       R"({"type":"document","source":{"type":"file","file_id":"f"}})"},
      {"raw document", document(source(Source{Source::Raw{{1, 2}}}), DT::pdf), refused},
      {"document params",
       document(source(url), DT::pdf,
                Value::parse(R"({"context":5,"citations":{"enabled":true,"x":1},"title":"T"})")),
       R"({"type":"document","source":{"type":"url","url":"https://x.test/a"},"title":"T",)"
       R"("citations":{"enabled":true}})"},
      {"bad citations", document(source(url), DT::pdf, Value::parse(R"({"citations":true})")),
       "error: RequestError: Document `additional_params.citations` must be `{\"enabled\": bool}`"},
      {"citations checked before the source",
       document(source(Source{Source::Unknown{}}), DT::pdf,
                Value::parse(R"({"citations":{"enabled":1}})")),
       "error: RequestError: Document `additional_params.citations` must be `{\"enabled\": bool}`"},
      {"empty result", result({}, false),
       R"({"type":"tool_result","tool_use_id":"toolu_1","content":""})"},
      {"empty failed result", result({}, true),
       R"({"type":"tool_result","tool_use_id":"toolu_1","content":"Tool failed with no output.",)"
       R"("is_error":true})"},
      {"failed result with an image", result({image(url, std::nullopt)}, true),
       R"({"type":"tool_result","tool_use_id":"toolu_1","content":"Tool failed with no output.",)"
       R"("is_error":true})"},
      {"result items",
       result({message::Text{"  ", {}, {}}, message::Json{Value::parse(R"({"a": 1})")},
               message::Text{"ok", {}, {}}, image(url, std::nullopt)},
              false),
       R"({"type":"tool_result","tool_use_id":"toolu_1","content":[{"type":"text","text":"{\"a\":1}"},)"
       R"({"type":"text","text":"ok"},{"type":"image","source":{"type":"url","url":"https://x.test/a"}}]})"},
      {"result with a refused image", result({image(b64, IT::heif)}, false), refused},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown_user(c.part), c.expected) << c.what;
}

TEST(messages_content, call_ids_come_from_the_table_else_their_own_text) {
  message::Uuid uuid;
  // Gives the bytes 0x00, 0x11 and so on up to 0xff (15 * 17 = 255, the largest a byte holds), so
  // a misplaced byte would show in the expected uuid text.
  for (std::size_t i = 0; i < 16; ++i)
    uuid.bytes[i] = static_cast<std::uint8_t>(i * 17);
  const auto local = message::CallId::local(uuid);
  message::AssistantMessage reply;
  // The table is built from the conversation, so the call must be in a message before
  // `assign_wire_call_ids` runs.
  reply.content.push_back(message::ToolCall{local, {"read", Value::object(), {}}, {}});
  const std::vector<message::Message> messages{message::Message::assistant(reply)};
  // The first callback returns its text unchanged and the second never supplies a string, so
  // `tool-0` below is not the work of either.
  const auto table = assign_wire_call_ids(
      messages, [](std::string text) { return text; },
      [](const Value&) { return std::optional<std::string>(); });

  // A local id found in the table takes its entry. With an empty table the same id falls back to
  // its uuid text, and a provider id that the table does not hold keeps its own text.
  EXPECT_EQ(messages_wire_id(local, table), "tool-0");
  EXPECT_EQ(messages_wire_id(local, {}), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(messages_wire_id(message::CallId::provider("toolu_x"), table), "toolu_x");
  // The result carries the same local id as the call above, so it must come out as `tool-0` too;
  // the API pairs a result with its call by this id.
  message::ToolResult answer{local, "read", {message::Text{"ok", {}, {}}}, false};
  EXPECT_EQ(
      shown_user(answer, table),
      R"({"type":"tool_result","tool_use_id":"tool-0","content":[{"type":"text","text":"ok"}]})");
}

// An item carrying `native` as its stored form; `current` says whether it still matches.
template <class T>
T with_native(T item, Value native, bool current = true) {
  // Taken before `native` is set, from a copy wrapped as `AssistantContent`, so `item` itself
  // stays usable below.
  const auto fingerprint =
      completion::message::content_fingerprint(message::AssistantContent{item});
  // One more than the item's own fingerprint cannot match it, which makes the stored block stale
  // without touching the content.
  item.native =
      message::Native{std::move(native), current ? fingerprint : fingerprint + 1, {}, false, {}};
  return item;
}

// A matching fingerprint lets the stored block go out again with its extra keys; a stale one makes
// the item lower from its own fields.
TEST(messages_content, assistant_items_replay_native_blocks_or_lower_fresh) {
  Messages wire;
  const auto call_id = message::CallId::provider("toolu_7");
  // The id here is `toolu_7` while the stored blocks below say `old`, so the rows show that the
  // current id wins in a replay as well.
  const message::ToolCall call{call_id, {"read", Value::parse(R"({"p":1})"), {}}, {}};
  struct Case {
    const char* what;
    message::AssistantContent item;
    std::string expected;
  };
  // Unlike in user parts, blank assistant text is kept. Replayed thinking keeps its signature but
  // loses `estimated_tokens`; stale thinking loses the signature and becomes plain text. A stale
  // tool use still passes on its `caller`. The image note uses the `js` raw string delimiter
  // because its text contains a parenthesis followed by a quote, which would end a plain raw
  // string early.
  const Case cases[] = {
      {"blank text stays", message::Text{"   ", {}, {}}, R"({"type":"text","text":"   "})"},
      {"empty text stays", message::Text{"", {}, {}}, R"({"type":"text","text":""})"},
      {"fresh tool call", call,
       R"({"type":"tool_use","id":"toolu_7","name":"read","input":{"p":1}})"},
      {"reasoning as text", message::Reasoning{"think", false, {}},
       R"({"type":"text","text":"think"})"},
      {"redacted reasoning", message::Reasoning{"think", true, {}}, "-"},
      {"blank reasoning", message::Reasoning{" ", false, {}}, "-"},
      {"image note", message::Image{Source{Source::Url{"u"}}, {}, {}, {}},
       R"js({"type":"text","text":"(image omitted: model does not support images)"})js"},
      {"opaque string", message::Opaque{Value("raw"), true}, R"("raw")"},
      {"opaque container", message::Opaque{Value::parse(R"({"type":"container","id":"c"})"), true},
       "-"},
      {"opaque block",
       message::Opaque{Value::parse(R"({"type":"server_tool_use","id":"s"})"), false},
       R"({"type":"server_tool_use","id":"s"})"},
      {"replayed thinking",
       with_native(message::Reasoning{"t", false, {}},
                   Value::parse(R"({"type":"thinking","thinking":"t","estimated_tokens":9,)"
                                R"("signature":"sig"})")),
       R"({"type":"thinking","thinking":"t","signature":"sig"})"},
      {"replayed tool use",
       with_native(call, Value::parse(R"({"type":"tool_use","id":"old","name":"read",)"
                                      R"("input":{"p":1},"caller":{"k":"x"}})")),
       R"({"type":"tool_use","id":"toolu_7","name":"read","input":{"p":1},"caller":{"k":"x"}})"},
      {"stale tool use lends its caller",
       with_native(call,
                   Value::parse(R"({"type":"tool_use","id":"old","name":"read","caller":{"k":1}})"),
                   false),
       R"({"type":"tool_use","id":"toolu_7","name":"read","input":{"p":1},"caller":{"k":1}})"},
      {"stale thinking lowers fresh",
       with_native(message::Reasoning{"t", false, {}},
                   Value::parse(R"({"type":"thinking","signature":"s"})"), false),
       R"({"type":"text","text":"t"})"},
  };
  for (const Case& c : cases) {
    // The result is tested only for presence, since an item either gives a block or gives nothing.
    auto block = lower_assistant_item(c.item, wire, {});
    EXPECT_EQ(block ? json::write(*block) : "-", c.expected) << c.what;
  }
}

TEST(messages_content, cache_markers_are_checked_before_sending) {
  const std::string invalid =
      "error: RequestError: Invalid Anthropic `additional_params.cache_control` payload: ";
  struct Case {
    // A null pointer means the key is missing, while the text "null" is a JSON null that is
    // present. Both must give no marker.
    const char* marker;  // nullptr: absent
    std::string expected;
  };
  // `ttl` may be missing, null, one of the strings "5m" and "1h", or an object with exactly one
  // such key whose value is null. Two keys, a non-null value, a number or an unknown duration are
  // refused, as is a marker without the `ephemeral` type. The refusal repeats the payload, so
  // those rows build their expectation from the marker.
  const Case cases[] = {
      {nullptr, "-"},
      {"null", "-"},
      {R"({"type":"ephemeral"})", R"({"type":"ephemeral"})"},
      {R"({"type":"ephemeral","ttl":null})", R"({"type":"ephemeral","ttl":null})"},
      {R"({"type":"ephemeral","ttl":"5m"})", R"({"type":"ephemeral","ttl":"5m"})"},
      {R"({"type":"ephemeral","ttl":{"1h":null}})", R"({"type":"ephemeral","ttl":{"1h":null}})"},
      {R"({"type":"ephemeral","ttl":{"5m":null,"1h":null}})",
       invalid + R"({"type":"ephemeral","ttl":{"5m":null,"1h":null}})"},
      {R"({"type":"ephemeral","ttl":{"5m":1}})",
       invalid + R"({"type":"ephemeral","ttl":{"5m":1}})"},
      {R"({"type":"ephemeral","ttl":"2h"})", invalid + R"({"type":"ephemeral","ttl":"2h"})"},
      {R"({"type":"ephemeral","ttl":300})", invalid + R"({"type":"ephemeral","ttl":300})"},
      {R"({"ttl":"1h"})", invalid + R"({"ttl":"1h"})"},
      {R"({"type":"persistent"})", invalid + R"({"type":"persistent"})"},
      {R"("ephemeral")", invalid + R"("ephemeral")"},
  };
  for (const Case& c : cases) {
    // Declared outside the `if` because the call below takes a pointer into it, so the value must
    // live until that call returns.
    std::optional<Value> marker;
    if (c.marker != nullptr) marker = Value::parse(c.marker);
    EXPECT_EQ(shown(read_cache_control_param(marker ? &*marker : nullptr)), c.expected)
        << (c.marker ? c.marker : "absent");
  }
  // The string form and the object form of a duration must read as the same enum values.
  EXPECT_EQ(read_cache_ttl(Value("1h")), CacheTtl::one_hour);
  EXPECT_EQ(read_cache_ttl(Value::parse(R"({"5m":null})")), CacheTtl::five_minutes);
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
