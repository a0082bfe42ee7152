// The code every wire shares: item deltas, schema rewrites, the argument check, additional
// parameters and body edits, tool names and wire call ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gantry/core/completion/streamed_text.h"
#include "gantry/core/providers/argument_check.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/item_delta.h"
#include "gantry/core/providers/schema.h"

namespace gantry_core::providers {
namespace {

using completion::ReplyEvent;
using completion::ReplyItem;
using completion::SharedReply;
using json::Value;
namespace message = completion::message;

// Runs the shared helpers on small JSON texts and compares the dumped results, so the order of
// members counts as much as their values. `j` parses those texts for the schema, argument,
// parameter and body tests. The delta tests work on a `SharedReply` instead: `open` places an item
// in its record, deltas extend the item and queue events, and `events_of` drains the queue into
// short tags. The call id tests build message lists and look up the text that the table gives to
// each id.
Value j(std::string_view text) {
  return Value::parse(text);
}

// Turns the queued events into tags: `S` with the number of the kind and the name for a start, `T`
// for text, `R` for reasoning and `I` for tool input. Other events leave no tag.
std::vector<std::string> events_of(SharedReply& shared) {
  std::vector<std::string> out;
  for (auto& e : shared.state.queue) {
    if (auto* s = std::get_if<ReplyEvent::ItemStarted>(&e.value)) {
      out.push_back("S" + std::to_string(static_cast<int>(s->kind)) + s->name.value_or(""));
    }
    if (auto* d = std::get_if<ReplyEvent::TextDelta>(&e.value)) out.push_back("T" + d->text);
    if (auto* d = std::get_if<ReplyEvent::ReasoningDelta>(&e.value)) out.push_back("R" + d->text);
    if (auto* d = std::get_if<ReplyEvent::ToolInputDelta>(&e.value)) out.push_back("I" + d->text);
  }
  // Emptied so that the next call shows just the events queued since this one.
  shared.state.queue.clear();
  return out;
}

// Puts the item straight into the record without queuing a start. The first delta therefore has to
// announce it, which is what the `S` tags in the test below check.
void open(SharedReply& shared, std::uint64_t id, decltype(ReplyItem::kind) kind) {
  ReplyItem item;
  item.position = static_cast<std::uint32_t>(id);
  item.kind = std::move(kind);
  shared.state.record.items.open.emplace(id, std::move(item));
}

// `apply_item_delta` returns an error or nothing, so `EXPECT_FALSE` means that the piece was
// accepted.
TEST(ItemDeltas, EachKindAppendsAndQueuesItsEvents) {
  SharedReply shared;
  open(shared, 0, ReplyItem::TextItem{});
  open(shared, 1, ReplyItem::ReasoningItem{});
  // The image starts out with data, so the check at the end can tell appending (`ABCD`) from
  // replacing (`CD`).
  open(shared, 2,
       ReplyItem::ImageItem{
           {message::DocumentSourceKind{message::DocumentSourceKind::Base64{"AB"}}}});
  open(shared, 3, ReplyItem::CallItem{"search", std::nullopt, {}});

  EXPECT_FALSE(apply_item_delta(shared, 0, "Hel"));
  EXPECT_FALSE(apply_item_delta(shared, 0, "lo"));
  EXPECT_FALSE(apply_item_delta(shared, 1, "think"));
  EXPECT_FALSE(apply_item_delta(shared, 2, "CD"));
  EXPECT_FALSE(apply_item_delta(shared, 3, "nu"));  // a start of null: nothing announced
  EXPECT_FALSE(apply_item_delta(shared, 3, "ll"));
  // One start precedes the pieces of an item: `S0` comes before `Hel` and not again before `lo`.
  // The image adds no tag at all, and the call shows its start but none of its `null` input.
  EXPECT_EQ(events_of(shared),
            (std::vector<std::string>{"S0", "THel", "Tlo", "S1", "Rthink", "S2search"}));
  EXPECT_FALSE(apply_item_delta(shared, 3, R"({"q":1})"));
  // The real input arrives alone, without the `null` held before it and without a second start.
  EXPECT_EQ(events_of(shared), (std::vector<std::string>{R"(I{"q":1})"}));
  auto& open_items = shared.state.record.items.open;
  EXPECT_EQ(std::get<ReplyItem::TextItem>(open_items[0].kind).text, "Hello");
  EXPECT_EQ(std::get<message::DocumentSourceKind::Base64>(
                std::get<ReplyItem::ImageItem>(open_items[2].kind).image.data.value)
                .value,
            "ABCD");
}

// A long piece is handed on as where it sits in the item's text, not copied for the receivers;
// a long first piece handed over becomes the item's text as it is.
TEST(ItemDeltas, ALongPieceIsHeldOnceInTheItemsText) {
  // Exactly the threshold, the smallest size meant to count as long.
  const std::size_t size = completion::long_piece_bytes;
  SharedReply shared;
  open(shared, 0, ReplyItem::TextItem{});
  std::string first(size, 'a');
  // Taken before the move. If the item's text later starts at the same address, the buffer was
  // adopted and not copied.
  const char* buffer = first.data();
  EXPECT_FALSE(apply_owned_item_delta(shared, 0, std::move(first)));
  const auto& item = std::get<ReplyItem::TextItem>(shared.state.record.items.open[0].kind).text;
  // Checked before further pieces are added, since growing the text may move it to another buffer.
  EXPECT_EQ(item.view().data(), buffer);
  EXPECT_FALSE(apply_item_delta(shared, 0, "b"));
  EXPECT_FALSE(apply_item_delta(shared, 0, std::string(size, 'c')));
  EXPECT_EQ(item.size(), 2 * size + 1);

  std::vector<std::string> pieces;
  completion::StreamedText seen;
  for (auto& e : shared.state.queue) {
    const auto* delta = std::get_if<ReplyEvent::TextDelta>(&e.value);
    // Skips the start event, which carries no text.
    if (!delta) continue;
    // A piece is either in the event's own `text` or referred to by `source`, not both and not
    // neither. A receiver that read `text` alone would miss the long pieces.
    EXPECT_EQ(delta->source.holds_piece(), delta->text.empty());
    // Reads the bytes from whichever of the two places holds them, while `seen` gathers the same
    // pieces the way a receiver would.
    completion::read_piece(delta->text, delta->source,
                           [&](std::string_view bytes) { pieces.emplace_back(bytes); });
    seen.append(delta->text, delta->source);
  }
  EXPECT_EQ(pieces,
            (std::vector<std::string>{std::string(size, 'a'), "b", std::string(size, 'c')}));
  EXPECT_EQ(seen.str(), item.view());
}

TEST(ItemDeltas, RefusalsLeaveTheReplyUnchanged) {
  SharedReply shared;
  // An image given by URL has no base64 data that a delta could extend, so the row for item 4 must
  // fail although the item is open.
  open(shared, 4,
       ReplyItem::ImageItem{
           {message::DocumentSourceKind{message::DocumentSourceKind::Url{"https://x"}}}});
  open(shared, 5, ReplyItem::OpaqueItem{});
  // An empty piece is accepted before the id is looked up, so even the unknown id 99 is no error.
  EXPECT_FALSE(apply_item_delta(shared, 99, ""));  // empty: whatever the id
  struct Case {
    std::uint64_t id;
    std::string text;
  };
  for (const auto& c :
       {Case{9, "the reply wrote to item 9, which is not open"},
        Case{4, "the reply wrote data to the image item 4, which holds no base64 data"},
        Case{5, "the reply wrote text to the opaque item 5"}}) {
    auto error = apply_item_delta(shared, c.id, "x");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text().find(c.text) != std::string::npos, true) << error->text();
  }
  // Covers the accepted empty piece as well as the three refusals: none of them may queue an
  // event, not even a start.
  EXPECT_TRUE(shared.state.queue.empty());
}

TEST(SchemaNormalization, Table) {
  struct Case {
    std::string in;
    SchemaOptions options;
    std::string out;
  };
  // The three option sets differ in what they take away or add: `strict` drops the neighbours of a
  // `$ref` and gives an object without properties an empty map, `bounds` removes limits such as
  // `minimum`, and `none` does neither.
  const SchemaOptions none{};
  const SchemaOptions strict{.keep_ref_alone = true, .add_empty_properties = true};
  const SchemaOptions bounds{.drop_numeric_bounds = true};
  // Properties all become required, in the order of `properties`: `["a"]` turns into `["b","a"]`.
  // A `required` that exists keeps its place, and a new one goes to the end. `oneOf` is folded
  // into `anyOf` behind the entries already there, so `[1]` and `[2]` give `[1,2]`, and one that
  // is not a list is dropped. The type list with `object` stays as it is, and so does the schema
  // `true`.
  const Case cases[] = {
      {R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"integer","minimum":1}},"required":["a"]})",
       none,
       R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"integer","minimum":1}},"required":["b","a"],"additionalProperties":false})"},
      {R"({"type":"object","properties":{"a":{"type":"integer","minimum":1}}})", bounds,
       R"({"type":"object","properties":{"a":{"type":"integer"}},"additionalProperties":false,"required":["a"]})"},
      {R"({"type":"object"})", strict,
       R"({"type":"object","properties":{},"additionalProperties":false,"required":[]})"},
      {R"({"type":"object"})", none, R"({"type":"object","additionalProperties":false})"},
      {R"({"description":"d","$ref":"#/$defs/x"})", strict, R"({"$ref":"#/$defs/x"})"},
      {R"({"oneOf":[1,2]})", none, R"({"anyOf":[1,2]})"},
      {R"({"anyOf":[1],"oneOf":[2]})", none, R"({"anyOf":[1,2]})"},
      {R"({"anyOf":[1],"oneOf":"x"})", none, R"({"anyOf":[1]})"},
      {R"({"type":["object","null"]})", none, R"({"type":["object","null"]})"},
      {R"(true)", strict, R"(true)"},
  };
  for (const auto& c : cases) {
    Value schema = j(c.in);
    // Rewrites `schema` in place, hence the fresh parse for each row.
    normalize_tool_schema(schema, c.options);
    EXPECT_EQ(schema.dump(), c.out) << c.in;
  }
  auto [name, schema] = output_schema_format(j(R"({"title":"Plan","type":"object"})"));
  EXPECT_EQ(name, "Plan");
  // A schema that is not an object has no title to offer, so the fixed name is used.
  EXPECT_EQ(output_schema_format(j("[1]")).first, "response_schema");
}

TEST(MessagesStrictSchema, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Keywords that cannot stay are kept as a hint in `description`, after a blank line if there is
  // text already. They do not follow the input order: `format` comes first in the input and last
  // in the hint. An `allOf` beside an `anyOf` is dropped. Unlike in the table above, a type list
  // with `object` is treated as an object and closed.
  const Case cases[] = {
      {R"({"type":"string","format":"color","maxLength":5,"description":"d"})",
       R"({"type":"string","description":"d\n\n{maxLength: 5, format: color}"})"},
      {R"({"type":"array","items":{"type":"string"},"minItems":2})",
       R"({"type":"array","items":{"type":"string"},"description":"{minItems: 2}"})"},
      {R"({"anyOf":[{"type":"string"},{"type":"null"}],"allOf":[{"type":"integer"}]})",
       R"({"anyOf":[{"type":"string"},{"type":"null"}]})"},
      {R"({"type":["object","null"]})",
       R"({"type":["object","null"],"properties":{},"additionalProperties":false})"},
      {R"(true)", R"(true)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strict_messages_schema(j(c.in)).dump(), c.out) << c.in;

  // A reference at the root is replaced by what it points to: `type` takes the place of `$ref`,
  // and `$defs` stays for other references.
  EXPECT_EQ(prepare_messages_tool_schema(
                j(R"({"$defs":{"n":{"type":"integer"}},"$ref":"#/$defs/n","title":"T"})"))
                .dump(),
            R"({"$defs":{"n":{"type":"integer"}},"type":"integer","title":"T"})");
  // A root that refers to itself has nothing to be replaced by. The reference stays and its
  // neighbour `title` goes.
  EXPECT_EQ(prepare_messages_tool_schema(j(R"({"$ref":"#","title":"x"})")).dump(),
            R"({"$ref":"#"})");
  // The parts of the root `allOf` are merged into one object. Property `p` appears twice, so both
  // versions are kept under an `allOf` of its own. For `maxLength` the first value, 1, keeps the
  // name, and the second, 2, is recorded under `rootRefSiblingConstraints`; both end up in the
  // description.
  Value merged = prepare_messages_tool_schema(j(
      R"({"allOf":[{"type":"object","properties":{"p":{"type":"string"}}},{"properties":{"p":{"type":"integer"}},"maxLength":1},{"maxLength":2}]})"));
  EXPECT_EQ(
      merged.dump(),
      R"({"type":"object","properties":{"p":{"allOf":[{"type":"string"},{"type":"integer"}]}},)"
      R"("additionalProperties":false,)"
      R"("description":"{maxLength: 1, rootRefSiblingConstraints: {\"maxLength\":2}}"})");
}

TEST(StrictSchemaPath, SimplifyAndRefuse) {
  // A type list naming an object is split into one `anyOf` branch per type. `properties` moves
  // into the object branch, where it belongs, and `description` stays outside.
  Value split =
      j(R"({"type":["object","null"],"properties":{"a":{"type":"string"}},"description":"d"})");
  EXPECT_FALSE(simplify_schema_combinators(split));
  EXPECT_EQ(
      split.dump(),
      R"({"description":"d","anyOf":[{"type":"object","properties":{"a":{"type":"string"}}},{"type":"null"}]})");
  // No object or array in the list, so there is nothing to split and the node stays unchanged.
  Value left = j(R"({"type":["string","null"],"maxLength":3})");
  EXPECT_FALSE(simplify_schema_combinators(left));
  EXPECT_EQ(left.dump(), R"({"type":["string","null"],"maxLength":3})");

  struct Case {
    std::string in;
    // Empty when the schema passes both steps.
    std::optional<std::string_view> reason;
    std::string after;  // the node after a passing check; empty: not compared
  };
  // An object without properties passes at the top and is refused as a property. An `allOf` with
  // one schema is folded into its node: the outer title `A` wins over `B`, but `integer` against
  // `string` is a conflict and is refused. An empty `allOf` is refused like one with several
  // schemas. `date-time` is removed while `email` stays. References must name an existing
  // definition and may not lead back to themselves through `anyOf`; `true` and `{}` count as
  // untyped.
  const Case cases[] = {
      {R"({"type":["array","object"],"anyOf":[]})",
       "a type list naming an object or array beside an `anyOf`", ""},
      {R"({"oneOf":[{"type":"string"}],"anyOf":[{"type":"string"}]})",
       "a `oneOf` beside an `anyOf`", ""},
      {R"({"type":"object","properties":{"a":{"type":"object","properties":{}}}})",
       "an object with no properties below the top", ""},
      {R"({"type":"object","properties":{}})", std::nullopt, ""},
      {R"({"type":"array","items":[{"type":"string"}]})", "a tuple", ""},
      {R"({"type":"string","format":"date-time"})", std::nullopt, R"({"type":"string"})"},
      {R"({"type":"string","format":"email"})", std::nullopt,
       R"({"type":"string","format":"email"})"},
      {R"({"allOf":[{"type":"string"}],"description":"x"})", std::nullopt,
       R"({"description":"x","type":"string"})"},
      {R"({"allOf":[]})", "an `allOf` of several schemas", ""},
      {R"({"allOf":{}})", "an `allOf` that is not a list", ""},
      {R"({"type":"integer","allOf":[{"type":"string"}]})",
       "a reference or `allOf` that restates a keyword differently", ""},
      {R"({"title":"A","allOf":[{"title":"B","type":"integer"}]})", std::nullopt,
       R"({"title":"A","type":"integer"})"},
      {R"({"$defs":{"d":{"anyOf":[{"$ref":"#/$defs/d"}]}},"anyOf":[{"$ref":"#/$defs/d"}]})",
       "a type that holds itself through `anyOf`", ""},
      {R"({"anyOf":[{"$ref":"other.json#/x"}]})", "a `$ref` that names no definition", ""},
      {R"({"anyOf":[{"$ref":"#/$defs/none"}]})", "a `$ref` that names no definition", ""},
      {R"({"type":"object","properties":{"a":true}})", "an untyped schema", ""},
      {R"({"type":"object","properties":{"a":{}}})", "an untyped schema", ""},
  };
  for (const auto& c : cases) {
    Value node = j(c.in);
    auto reason = simplify_strict_schema(node);
    // The refusal check expects a simplified node, so it runs only if simplifying raised no
    // objection; otherwise the first reason stands.
    if (!reason) {
      // A copy of the simplified node, so the root stays the same whatever happens to `node`
      // during the check.
      const Value root = node;
      std::vector<std::string> refs;
      reason = strict_schema_refusal(node, root, refs, true);
    }
    EXPECT_EQ(reason, c.reason) << c.in;
    if (!c.after.empty()) {
      EXPECT_EQ(node.dump(), c.after) << c.in;
    }
  }
}

TEST(ArgumentCheck, Table) {
  // Both properties are optional and `b` accepts any value, so in this schema a failure comes from
  // an unknown name, or from `a` not being a string.
  const Value ab = j(R"({"type":"object","properties":{"a":{"type":"string"},"b":{}}})");
  const Value n =
      j(R"({"type":"object","properties":{"n":{"type":"integer"},"q":{}},"required":["q"]})");
  // The counterpart to `n`, with the same property required. The pair shows that `null` passes for
  // an optional argument, as if it had been left out, and fails for a required one.
  const Value n_required =
      j(R"({"type":"object","properties":{"n":{"type":"integer"}},"required":["n"]})");
  // Adds the fixed sentence around the findings, so that the rows list just the findings
  // themselves.
  auto fit = [](std::string_view items) {
    return "`t`'s arguments do not fit its schema: " + std::string(items) +
           ". Call it again with arguments that fit.";
  };
  struct Case {
    Value schema;
    std::string args;
    // Empty when the arguments fit the schema.
    std::optional<std::string> message;
  };
  // Unknown names are reported together with the names that exist, unless `additionalProperties`
  // is true. Findings start with a JSON pointer, in which the slash of `a/b` is written `~1`; a
  // finding at the root has no path. 2.0 is an integer and 2.5 is not. 3 fits both `number` and
  // `integer`, so `oneOf` fails with 2 matches. A `$ref` to the root itself must not loop. A
  // required `q` is missing even if `properties` does not know it, and the entry 1 in `required`
  // is ignored. After five findings the rest is counted: seven bad items give `and 2 more`.
  const std::vector<Case> cases = {
      {ab, R"({"c":1,"a":"x","d":2})",
       "`t` has no argument `c`, `d`. Its arguments are: `a`, `b`. Call it again with only those."},
      {j(R"({"type":"object","properties":{"a":{}},"additionalProperties":true})"), R"({"c":1})",
       std::nullopt},
      {n, R"({"n":"5","q":1})", fit("/n: expected an integer, got a string")},
      {n, R"({"n":2.0,"q":1})", std::nullopt},
      {n, R"({"n":2.5,"q":1})", fit("/n: expected an integer, got a number with a fraction")},
      {n, R"({"n":null,"q":1})", std::nullopt},
      {n_required, R"({"n":null})", fit("/n: expected an integer, got null")},
      {n, R"({})", fit("/q: missing")},
      {j(R"({"minimum":1})"), "0", fit("expected at least 1, got 0")},
      {j(R"({"exclusiveMaximum":10})"), "10", fit("expected less than 10, got 10")},
      {j(R"({"minLength":1})"), R"("")", fit("expected at least 1 character, got 0")},
      {j(R"({"maxItems":2})"), "[1,2,3]", fit("expected at most 2 items, got 3")},
      {j(R"({"enum":["a","b"]})"), R"("c")", fit(R"(expected one of "a", "b", got "c")")},
      {j(R"({"anyOf":[{"type":"string"},{"type":"integer"}]})"), "[]",
       fit("expected a string or an integer, got an array")},
      {j(R"({"oneOf":[{"type":"number"},{"type":"integer"}]})"), "3",
       fit("fits 2 of its `oneOf` alternatives, not exactly one")},
      {j(R"({"type":"object","properties":{"a/b":{"type":"string"}}})"), R"({"a/b":1})",
       fit("/a~1b: expected a string, got a number")},
      {j(R"({"$ref":"#","type":"object"})"), R"({})", std::nullopt},
      {j(R"({"type":"object","properties":{"x":{"type":"integer"}},"additionalProperties":{"type":"string"},"patternProperties":{}})"),
       R"({"x":"a","y":1})", fit("/x: expected an integer, got a string")},
      // Schemas of plain typed properties, with notes and closed to other keys, and the kinds
      // a type list or a nested value brings.
      {j(R"({"type":"object","description":"d","properties":{"p":{"type":"string","description":"x"},"w":{"type":["boolean","null"]}},"required":["p"],"additionalProperties":false})"),
       R"({"p":"a","w":null})", std::nullopt},
      {j(R"({"type":"object","properties":{"p":{"type":"string"},"w":{"type":["boolean","integer"]}},"required":["p"],"additionalProperties":false})"),
       R"({"p":"a","w":"yes"})", fit("/w: expected a boolean or an integer, got a string")},
      {j(R"({"type":"object","properties":{"p":{"type":"object"},"w":{"type":"array"}}})"),
       R"({"p":{"deep":[1]},"w":[{"x":1}]})", std::nullopt},
      {j(R"({"type":"object","properties":{"p":false}})"), R"({"p":1})",
       fit("/p: no value is allowed here")},
      {j(R"({"type":"object","properties":{"p":{"type":"string","enum":["a"]}}})"), R"({"p":"b"})",
       fit(R"(/p: expected one of "a", got "b")")},
      {j(R"({"type":"object","properties":{"p":{"type":"string"}},"required":["p","q"]})"),
       R"({"p":"a"})", fit("/q: missing")},
      {j(R"({"type":"object","properties":{"p":{"type":"string"}},"required":[1]})"),
       R"({"p":"a"})", std::nullopt},
      {j(R"({"type":"string","properties":{"p":{}}})"), R"({"p":1})",
       fit("expected a string, got an object")},
      {j(R"({"items":{"type":"string"}})"), "[1,2,3,4,5,6,7]",
       fit("/0: expected a string, got a number; /1: expected a string, got a number; /2: "
           "expected a string, got a number; /3: expected a string, got a number; /4: expected "
           "a string, got a number; and 2 more")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_tool_arguments(c.schema, "t", j(c.args), std::nullopt), c.message) << c.args;
  }
  const std::string raw(250, 'x');
  // The empty object would fit `ab`, so the message comes from the raw text passed beside it. Of
  // its 250 characters 200 are quoted and the other 50 are counted, which keeps a long broken
  // input from flooding the answer.
  EXPECT_EQ(check_tool_arguments(ab, "t", Value::object(), raw),
            "The arguments for tool `t` are not a JSON object: " + std::string(200, 'x') +
                "… (50 more characters). Call the tool again with a JSON object as its "
                "arguments.");
}

TEST(AdditionalParams, ReadPlaceAndMerge) {
  completion::CompletionRequest request;
  // A null value counts as no parameters and reads as an empty object, while an array is an error.
  request.additional_params = Value();
  EXPECT_EQ(*read_additional_params(request), Value::object());
  request.additional_params = j("[1]");
  EXPECT_EQ(read_additional_params(request).error().text().find(
                "`additional_params` must be a JSON object") != std::string::npos,
            true);
  // The same distinction for tools: null means none, but an object where the array should be is
  // refused, with the value quoted.
  EXPECT_TRUE(extra_tools_from_params(Value())->empty());
  EXPECT_NE(extra_tools_from_params(j("{}")).error().text().find(
                "`additional_params.tools` must be an array, got {}"),
            std::string::npos);
  // Objects are merged member by member, anything else is replaced. `a.b` goes from 1 to 3 and
  // `a.c` survives, the object `d` gives way to 5, and the new `e` is added at the end.
  Value target = j(R"({"a":{"b":1,"c":2},"d":{"x":1}})");
  deep_merge(target, j(R"({"a":{"b":3},"d":5,"e":1})"));
  EXPECT_EQ(target.dump(), R"({"a":{"b":3,"c":2},"d":5,"e":1})");
  // Under the `ignore` policy the parameters are dropped and nothing reaches the body.
  EXPECT_EQ(place_additional_params(j(R"({"x":1})"), AdditionalPolicy::ignore("no")).dump(), "{}");
  // Later arguments win: `a` is 1 from the list and ends as 3. The `2` in the list is not an
  // object and is passed over.
  EXPECT_EQ(merge_extras({j(R"({"a":1})"), j("2")}, j(R"({"b":1})"), j(R"({"a":3})")).dump(),
            R"({"a":3,"b":1})");
}

TEST(BodyEdits, Table) {
  struct Case {
    BodyEdit edit;
    std::string in;
    std::string out;
  };
  // The rule sees the model name as the body has it. `openai/o3` does not start with `o3`, so that
  // row keeps `max_tokens`.
  const BodyEditFacts facts{[](std::string_view model) { return model.starts_with("o3"); }};
  // Several edits fill in a default and respect what is there: a `thinking` member, a
  // `tool_choice` beside real tools, or a `stream_options` that is not an object stays as it was.
  // With an empty `tools`, however, `tool_choice` is removed. A renamed member moves to the end,
  // while `stream` is overwritten in its place. The encrypted reasoning entry is added once, and
  // with the flag false a body with `store` true goes without it. `tools` set to null does not
  // clash with cached content.
  const std::vector<Case> cases = {
      {{BodyEdit::UseMaxCompletionTokens{}},
       R"({"model":"o3","max_tokens":5,"x":1})",
       R"({"model":"o3","x":1,"max_completion_tokens":5})"},
      {{BodyEdit::UseMaxCompletionTokens{}},
       R"({"model":"openai/o3","max_tokens":5})",
       R"({"model":"openai/o3","max_tokens":5})"},
      {{BodyEdit::ThinkingBlockBinding{}},
       R"({"thinking":{"type":"enabled","budget_tokens":1024}})",
       R"({"thinking":{"type":"enabled","budget_tokens":1024}})"},
      {{BodyEdit::ThinkingBlockBinding{}},
       R"({})",
       R"({"thinking":{"type":"adaptive","block_binding":{"prefix_mismatch_behavior":"drop_block"}}})"},
      {{BodyEdit::AnthropicVersionInBody{"v1"}},
       R"({"model":"m","a":1})",
       R"({"a":1,"anthropic_version":"v1"})"},
      {{BodyEdit::DefaultToolChoice{}}, R"({"tools":[],"tool_choice":1})", R"({"tools":[]})"},
      {{BodyEdit::DefaultToolChoice{}},
       R"({"tools":[1],"tool_choice":1})",
       R"({"tools":[1],"tool_choice":1})"},
      {{BodyEdit::DefaultToolChoice{}},
       R"({"tools":[1]})",
       R"({"tools":[1],"tool_choice":{"type":"auto"}})"},
      {{BodyEdit::IncludeUsage{}}, R"({})", R"({"stream_options":{"include_usage":true}})"},
      {{BodyEdit::IncludeUsage{}}, R"({"stream_options":1})", R"({"stream_options":1})"},
      {{BodyEdit::IncludeEncryptedReasoning{false}},
       R"({"store":false,"include":["a"]})",
       R"({"store":false,"include":["a","reasoning.encrypted_content"]})"},
      {{BodyEdit::IncludeEncryptedReasoning{false}}, R"({"store":true})", R"({"store":true})"},
      {{BodyEdit::IncludeEncryptedReasoning{true}},
       R"({"include":["reasoning.encrypted_content"]})",
       R"({"include":["reasoning.encrypted_content"]})"},
      {{BodyEdit::StoreOff{}}, R"({})", R"({"store":false})"},
      {{BodyEdit::StreamFlag{true}}, R"({"stream":false,"a":1})", R"({"stream":true,"a":1})"},
      {{BodyEdit::DropStream{}}, R"({"stream":true})", R"({})"},
      {{BodyEdit::GeminiCachedContent{"cachedContents/abc"}},
       R"({"cachedContent":"cachedContents/abc","tools":null})",
       R"({"cachedContent":"cachedContents/abc","tools":null})"},
  };
  for (const auto& c : cases) {
    // The second member lists the names to be written last; it is empty, so the rows show the
    // edit's own order.
    Body body{j(c.in), {}};
    EXPECT_FALSE(apply_body_edit(c.edit, facts, body, {}));
    EXPECT_EQ(body.serialize(), c.out) << c.in;
  }

  struct Failure {
    BodyEdit edit;
    std::string in;
    // Cached content handles already set on the request. A second, different one is a conflict.
    std::vector<std::string> handles;
    std::string text;
  };
  // The three checks of the Gemini edit: the handle must have the form `cachedContents/<id>`, it
  // must not differ from an earlier one, and the body must not also set what the cached content
  // already owns.
  const std::vector<Failure> failures = {
      {{BodyEdit::GeminiCachedContent{"short"}},
       "{}",
       {},
       "gemini cached content handle should look like `cachedContents/<id>`, got `short`"},
      {{BodyEdit::GeminiCachedContent{"cachedContents/b"}},
       "{}",
       {"cachedContents/a"},
       "a Gemini request set cached content twice, to `cachedContents/a` and `cachedContents/b`"},
      {{BodyEdit::GeminiCachedContent{"cachedContents/abc"}},
       R"({"systemInstruction":{},"tools":[{"functionDeclarations":[1]}]})",
       {},
       "also set a system instruction (preamble) and tools. The cached content owns"},
  };
  for (const auto& f : failures) {
    Body body{j(f.in), {}};
    auto error = apply_body_edit(f.edit, facts, body, f.handles);
    // Stops here if no error came back, since the next line reads its text.
    ASSERT_TRUE(error) << f.text;
    EXPECT_NE(error->text().find(f.text), std::string::npos) << error->text();
  }

  Body body{j(R"({"input":1,"max_output_tokens":2,"model":"m"})"), {}};
  // `input` is sent last twice. The first time it goes to the end, then `max_output_tokens` passes
  // it, and the repeat puts it behind again. `missing` is not in the body and changes nothing.
  for (auto member : {"input", "missing", "max_output_tokens", "input"}) {
    EXPECT_FALSE(apply_body_edit({BodyEdit::SendLast{member}}, facts, body, {}));
  }
  EXPECT_EQ(body.serialize(), R"({"model":"m","max_output_tokens":2,"input":1})");
}

TEST(BodyEdits, TheListedMembersAreWrittenLastInListOrder) {
  struct Case {
    std::string in;
    std::vector<std::string> last;
    std::string out;
  };
  // Unlisted members keep their order and come first; then the listed ones follow in list order.
  // With `c`, `b` the body `a`, `b`, `c` becomes `a`, `c`, `b`. A listed name that the body lacks
  // is skipped, and one listed twice is written once.
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}, R"({"a":1,"b":2})"},
      {R"({"a":1,"b":2})", {"b"}, R"({"a":1,"b":2})"},
      {R"({"a":1,"b":2})", {"a"}, R"({"b":2,"a":1})"},
      {R"({"a":1,"b":2,"c":3})", {"b", "c"}, R"({"a":1,"b":2,"c":3})"},
      {R"({"a":1,"b":2,"c":3})", {"c", "b"}, R"({"a":1,"c":3,"b":2})"},
      {R"({"a":1,"b":2})", {"x", "b"}, R"({"a":1,"b":2})"},
      {R"({"a":1,"b":2})", {"b", "x"}, R"({"a":1,"b":2})"},
      {R"({"a":1})", {"a", "a"}, R"({"a":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((Body{j(c.in), c.last}.serialize()), c.out) << c.in;
  }
}

TEST(WireCallIds, MintedIdsSkipTakenOnesAndPairResults) {
  const auto a = message::CallId::local(message::Uuid::random_v4());
  const auto b = message::CallId::local(message::Uuid::random_v4());
  // Deliberately the first text that would otherwise be minted for a local id.
  const auto given = message::CallId::provider("tool-0");
  auto call = [](message::CallId id) {
    return message::ToolCall{std::move(id), {"f", Value::object(), std::nullopt}, std::nullopt};
  };
  auto result = [](message::CallId id) {
    return message::ToolResult{std::move(id), "f", {}, false};
  };
  std::vector<message::Message> messages = {
      message::Message::system("s"),
      message::Message::assistant({{call(a), call(given), call(b)}, std::nullopt, std::nullopt}),
      message::Message::user({result(a), result(given), result(b)}),
  };
  // The first callback returns a provider id's text unchanged, and the second finds no id in any
  // value, so the table depends on the messages alone.
  auto table = assign_wire_call_ids(
      messages, [](std::string text) { return text; },
      [](const Value&) { return std::optional<std::string>(); });
  // `a` comes before `given` in the message, yet it does not get `tool-0`. Provider ids therefore
  // have to be gathered from the whole list before the first text is minted; otherwise two calls
  // would share one id and their results could not be told apart.
  EXPECT_EQ(table.wire_id(a), "tool-1");
  EXPECT_EQ(table.wire_id(given), "tool-0");
  EXPECT_EQ(table.wire_id(b), "tool-2");
  // An id that occurs in no message has no text.
  EXPECT_FALSE(table.wire_id(message::CallId::provider("other")));
}

// A table gone on from a front's is the table of the whole list at once, or refused when an added
// message takes a text a local id of the front was given.
TEST(WireCallIds, GoingOnMatchesAssigningTheWholeList) {
  const auto a = message::CallId::local(message::Uuid::random_v4());
  const auto b = message::CallId::local(message::Uuid::random_v4());
  auto call = [](message::CallId id) {
    return message::ToolCall{std::move(id), {"f", Value::object(), std::nullopt}, std::nullopt};
  };
  auto result = [](message::CallId id) {
    return message::ToolResult{std::move(id), "f", {}, false};
  };
  auto calls = [&](std::vector<message::CallId> ids) {
    std::vector<message::AssistantContent> parts;
    for (auto& id : ids)
      parts.emplace_back(call(std::move(id)));
    return message::Message::assistant({std::move(parts), std::nullopt, std::nullopt});
  };
  const auto same = [](std::string text) { return text; };
  const auto none = [](const Value&) { return std::optional<std::string>(); };
  // Within the front, `tool-1` is taken by the provider id, so the local `a` is given `tool-0`.
  // The refused row below aims at that text.
  const std::vector<message::Message> front = {message::Message::system("s"),
                                               calls({a, message::CallId::provider("tool-1")}),
                                               message::Message::user({result(a)})};
  struct Case {
    const char* name;
    std::vector<message::Message> added;
    // Whether the table can be extended. If not, the caller needs a table assigned anew from the
    // whole list.
    bool goes_on;
  };
  // A local id met again keeps its text, and a new one gets the next free text. `tool-7` collides
  // with nothing given so far. `tool-0` does: assigned in one go, `a` would have had to avoid it,
  // but the front has already given it away.
  const std::vector<Case> cases = {
      {"nothing added", {}, true},
      {"a new local call", {calls({b})}, true},
      {"the front's call again", {message::Message::user({result(a)})}, true},
      {"a provider id not minted", {calls({message::CallId::provider("tool-7"), b})}, true},
      {"a provider id a local call was given",
       {calls({message::CallId::provider("tool-0")})},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<message::Message> whole = front;
    whole.insert(whole.end(), c.added.begin(), c.added.end());
    // `extend_wire_call_ids` takes pointers to the messages, which here point into `c.added` and
    // stay valid for the whole row.
    auto pointers = [](const std::vector<message::Message>& list) {
      std::vector<const message::Message*> out;
      for (const auto& m : list)
        out.push_back(&m);
      return out;
    };
    // Built anew for each row, because going on changes the table.
    auto table = assign_wire_call_ids(front, same, none);
    const auto added = pointers(c.added);
    ASSERT_EQ(extend_wire_call_ids(table, added, same, none), c.goes_on);
    const auto fresh = assign_wire_call_ids(whole, same, none);
    // Also asks for ids that a row does not contain; for those, both tables must agree that there
    // is no text.
    for (const auto& id :
         {a, b, message::CallId::provider("tool-0"), message::CallId::provider("tool-1"),
          message::CallId::provider("tool-7")}) {
      if (c.goes_on) {
        EXPECT_EQ(table.wire_id(id), fresh.wire_id(id));
      } else {
        // Refused: the table is the front's as it was.
        EXPECT_EQ(table.wire_id(id), assign_wire_call_ids(front, same, none).wire_id(id));
      }
    }
    if (!c.goes_on) {
      // Shows that the refusal was needed: assigned at once, the whole list gives `a` a different
      // text from the one in the front's table.
      EXPECT_NE(table.wire_id(a), fresh.wire_id(a));
    }
  }
}

// This version takes the limit as an argument, and a limit of 0 gives an empty name. A two-byte
// character becomes one `_`, and `-` is kept.
TEST(WireToolNames, Sanitize) {
  EXPECT_EQ(sanitize_tool_name("files.read/all:now", 64), "files_read_all_now");
  EXPECT_EQ(sanitize_tool_name(std::string(70, 'a'), 64), std::string(64, 'a'));
  EXPECT_EQ(sanitize_tool_name("\xc3\xa9t\xc3\xa9-9", 64), "_t_-9");
  EXPECT_EQ(sanitize_tool_name("abc", 0), "");
}

}  // namespace
}  // namespace gantry_core::providers
