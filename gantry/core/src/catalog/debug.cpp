// Debug texts of the catalog's records.
#include "gantry/core/catalog/debug.h"

#include "json/debug_quote.h"

namespace gantry_core::catalog {

namespace {

// "limit.context" -> "LimitContext": the variant name of a text value.
std::string variant_name(std::string_view text) {
  // Separators are dropped and only arm the capital for the next character, so a doubled or
  // trailing one adds nothing: "cache_read" gives "CacheRead". The flag starts true so that the
  // first letter is raised too.
  std::string out;
  bool upper = true;
  for (char c : text) {
    if (c == '.' || c == '_') {
      upper = true;
      continue;
    }
    // std::toupper is undefined for negative values other than EOF, so the byte goes through
    // unsigned char first. Letters after the first of a word keep their case.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// These tables are indexed by the enumerator's numeric value, so the entries must stand in the
// order of the enum's declaration. A new enumerator needs its entry here at the matching position.
constexpr std::string_view cache_retention_debug[] = {"None", "Short", "Long"};
constexpr std::string_view wire_format_debug[] = {"OpenAi", "Anthropic", "Gemini"};
constexpr std::string_view allowance_debug[] = {"Any", "ReasoningOff", "Never"};
// An optional holding this "None" prints as Some(None), which keeps it apart from an empty
// optional.
constexpr std::string_view reasoning_control_debug[] = {"Unknown", "None"};

// Builds one debug text by appending to a single string. Overload resolution on value() picks the
// form for each type, and containers and records recurse through it. A record calls begin, then
// field for each member, then end; the order of the field calls is the order in the text.
class Out {
 public:
  std::string text;

  void quoted(std::string_view value) { json::append_debug_quoted(text, value); }
  // The exact match for std::string keeps converting overloads out of the choice. A bare char
  // pointer would land on the bool overload, because pointer to bool is a standard conversion and
  // string_view needs a user-defined one.
  void value(const std::string& v) { quoted(v); }
  void value(std::string_view v) { quoted(v); }
  void value(bool v) { text += v ? "true" : "false"; }
  // std::to_string customarily prints six fixed decimals, which would flatten a value like
  // 0.0000003 to 0.000000.
  void value(double v) { json::write_f64(text, v); }
  void value(std::uint64_t v) { text += std::to_string(v); }
  void value(std::uint32_t v) { text += std::to_string(v); }
  void value(Effort v) { text += completion::debug_name(v); }
  void value(CacheRetention v) { text += cache_retention_debug[std::size_t(v)]; }
  void value(WireFormat v) { text += wire_format_debug[std::size_t(v)]; }
  void value(Allowance v) { text += allowance_debug[std::size_t(v)]; }
  void value(ReasoningControl v) { text += reasoning_control_debug[std::size_t(v)]; }
  // The enumerator indexes row_field_names, and variant_name turns the dotted text found there
  // into a variant name.
  void value(RowField v) { text += variant_name(row_field_names[std::size_t(v)]); }
  // Every JSON value is printed with its type, so the string "1" and the number 1 stay
  // distinguishable. An object holding the key a with the list 1, null comes out as Object {"a":
  // Array [Number(1), Null]}.
  void value(const json::Value& v) {
    switch (v.type()) {
      case json::Value::value_t::null:
      case json::Value::value_t::discarded:
        text += "Null";
        return;
      case json::Value::value_t::boolean:
        text += v.get<bool>() ? "Bool(true)" : "Bool(false)";
        return;
      case json::Value::value_t::string:
        text += "String(";
        quoted(v.get_ref<const std::string&>());
        text += ')';
        return;
      case json::Value::value_t::array:
      case json::Value::value_t::binary: {
        text += "Array [";
        // The separator flag is local to this call, so nested arrays and objects, which recurse
        // through value, cannot disturb the commas of their parent.
        bool first = true;
        for (const auto& item : v) {
          if (!first) text += ", ";
          first = false;
          value(item);
        }
        text += ']';
        return;
      }
      case json::Value::value_t::object: {
        text += "Object {";
        bool first = true;
        for (const auto& [key, item] : v.items()) {
          if (!first) text += ", ";
          first = false;
          quoted(key);
          text += ": ";
          value(item);
        }
        text += '}';
        return;
      }
      // The integer, unsigned and float kinds end up here; json::write_to chooses the digits.
      default:
        text += "Number(";
        json::write_to(text, v);
        text += ')';
        return;
    }
  }
  // A record type needs its own overload in this list before field can print it as a record. The
  // optional, vector and map templates below then cover its wrapped forms as well.
  void value(const Rates& v);
  void value(const Tier& v);
  void value(const CostTier& v);
  void value(const Cost& v);
  void value(const Limit& v);
  void value(const ProviderOverride& v);
  void value(const Mode& v);
  void value(const Facts& v);
  void value(const ReasoningOption& v);
  void value(const RowModalities& v);
  void value(const Interleaved& v);
  void value(const Experimental& v);
  void value(const Modalities& v);
  void value(const Pricing& v);
  void value(const CostDetails& v);
  void value(const CacheSupport& v);
  void value(const Compat& v);
  void value(const ReasoningSpec& v);
  void value(const ReasoningSpec::Budget& v);
  void value(const ModelDetails& v);
  void value(const ProviderId& v);

  // The wrapper is always shown, so an optional false reads Some(false) and cannot be mistaken for
  // a missing value, which reads None.
  template <class T>
  void value(const std::optional<T>& v) {
    if (!v) {
      text += "None";
      return;
    }
    text += "Some(";
    value(*v);
    text += ')';
  }
  template <class T>
  void value(const std::vector<T>& list) {
    text += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) text += ", ";
      value(list[i]);
    }
    text += ']';
  }
  // std::map iterates in key order, so the text does not depend on the order of insertion. An
  // empty map gives {}.
  template <class V>
  void value(const std::map<std::string, V>& map) {
    text += '{';
    bool first = true;
    for (const auto& [key, item] : map) {
      if (!first) text += ", ";
      first = false;
      quoted(key);
      text += ": ";
      value(item);
    }
    text += '}';
  }

  // Runs of fields that several records share under the same names, in the same order.
  template <class T>
  void price_fields(const T& v) {  // Rates, Cost, Pricing
    // Changing the order or a label here changes the text of all the records that share the run.
    field("input", v.input);
    field("output", v.output);
    field("cache_read", v.cache_read);
    field("cache_write", v.cache_write);
  }
  // Cost prints this run between price_fields and tier_fields. Pricing shows just the prices and
  // CostDetails just the other two runs, which is why the three are separate.
  template <class T>
  void extra_rate_fields(const T& v) {  // Rates, Cost, CostDetails
    field("reasoning", v.reasoning);
    field("input_audio", v.input_audio);
    field("output_audio", v.output_audio);
  }
  template <class T>
  void tier_fields(const T& v) {  // Cost, CostDetails
    field("tiers", v.tiers);
    field("context_over_200k", v.context_over_200k);
  }
  // The run is unbroken in both records; Facts puts its own fields before it and pinned after it.
  template <class T>
  void compat_fields(const T& v) {  // Facts, Compat
    field("reasoning_field", v.reasoning_field);
    field("adaptive_thinking", v.adaptive_thinking);
    field("thinking_off", v.thinking_off);
    field("mid_conversation_system", v.mid_conversation_system);
    field("rejects_forced_tool_choice", v.rejects_forced_tool_choice);
    field("binds_context", v.binds_context);
    field("prompt_cache_options", v.prompt_cache_options);
    field("chat_tools", v.chat_tools);
    field("prefill", v.prefill);
  }
  template <class T>
  void naming_fields(const T& v) {  // Row, ModelDetails
    field("description", v.description);
    field("family", v.family);
    field("kind", v.kind);
    field("canonical_model_id", v.canonical_model_id);
  }
  template <class T>
  void dating_fields(const T& v) {  // Row, ModelDetails
    field("knowledge", v.knowledge);
    field("release_date", v.release_date);
    field("last_updated", v.last_updated);
    field("open_weights", v.open_weights);
    field("status", v.status);
  }

  // `Name { a: x, b: y }`
  void begin(std::string_view name) {
    // Nothing is closed here, so each begin needs a matching end. Resetting the flag makes the
    // next field open with a space instead of a comma.
    text += name;
    text += " {";
    first_ = true;
  }
  template <class T>
  void field(std::string_view name, const T& v) {
    text += first_ ? " " : ", ";
    // The flag is cleared before the value is written. If that value is itself a record, its begin
    // sets the flag again and its first field clears it, so the parent's next field still gets a
    // comma.
    first_ = false;
    text += name;
    text += ": ";
    value(v);
  }
  // A record without fields still has the flag set and closes as Name {}, with no inner space.
  void end() { text += first_ ? "}" : " }"; }

 private:
  // One flag serves all nesting levels, without a stack. This works as long as a nested record
  // writes at least one field, because the flag is then false when the parent continues. A nested
  // record with no fields would leave it true, and the parent's next field would lose its comma.
  bool first_ = true;
};

void Out::value(const Rates& v) {
  begin("Rates");
  price_fields(v);
  extra_rate_fields(v);
  end();
}

void Out::value(const Tier& v) {
  begin("Tier");
  field("kind", v.kind);
  field("size", v.size);
  end();
}

void Out::value(const CostTier& v) {
  begin("CostTier");
  field("rates", v.rates);
  field("tier", v.tier);
  end();
}

void Out::value(const Cost& v) {
  begin("Cost");
  price_fields(v);
  extra_rate_fields(v);
  tier_fields(v);
  end();
}

void Out::value(const Limit& v) {
  begin("Limit");
  field("context", v.context);
  field("input", v.input);
  field("output", v.output);
  end();
}

void Out::value(const ProviderOverride& v) {
  begin("ProviderOverride");
  field("npm", v.npm);
  field("api", v.api);
  field("shape", v.shape);
  field("body", v.body);
  field("headers", v.headers);
  end();
}

void Out::value(const Mode& v) {
  begin("Mode");
  field("cost", v.cost);
  field("provider", v.provider);
  end();
}

void Out::value(const Facts& v) {
  begin("Facts");
  field("format", v.format);
  field("reasoning_default", v.reasoning_default);
  field("reasoning_control", v.reasoning_control);
  field("cache", v.cache);
  field("sampling", v.sampling);
  compat_fields(v);
  field("pinned", v.pinned);
  end();
}

void Out::value(const ReasoningOption& v) {
  begin("ReasoningOption");
  field("kind", v.kind);
  field("values", v.values);
  field("min", v.min);
  field("max", v.max);
  end();
}

void Out::value(const RowModalities& v) {
  begin("RowModalities");
  field("input", v.input);
  field("output", v.output);
  end();
}

// The text starts with the name of the held alternative; Interleaved itself is not mentioned. A
// bool gives Supported(true) or Supported(false), and the other alternative is written as a record
// named Field.
void Out::value(const Interleaved& v) {
  if (const bool* supported = std::get_if<bool>(&v.value)) {
    text += *supported ? "Supported(true)" : "Supported(false)";
    return;
  }
  begin("Field");
  field("field", std::get<Interleaved::Field>(v.value).field);
  end();
}

void Out::value(const Experimental& v) {
  begin("Experimental");
  field("modes", v.modes);
  end();
}

void Out::value(const Modalities& v) {
  begin("Modalities");
  field("text", v.text);
  field("image", v.image);
  field("audio", v.audio);
  field("video", v.video);
  field("pdf", v.pdf);
  end();
}

void Out::value(const Pricing& v) {
  begin("Pricing");
  price_fields(v);
  end();
}

void Out::value(const CostDetails& v) {
  begin("CostDetails");
  extra_rate_fields(v);
  tier_fields(v);
  end();
}

void Out::value(const CacheSupport& v) {
  begin("CacheSupport");
  field("retention", v.retention);
  end();
}

void Out::value(const Compat& v) {
  begin("Compat");
  compat_fields(v);
  end();
}

// Only the inner name is printed, without the enclosing ReasoningSpec.
void Out::value(const ReasoningSpec::Budget& v) {
  begin("Budget");
  field("min", v.min);
  field("max", v.max);
  end();
}

// Like Interleaved, this prints the alternative and not the outer type. The label "default" stands
// for the member default_effort.
void Out::value(const ReasoningSpec& v) {
  if (std::holds_alternative<ReasoningSpec::None>(v.value)) {
    text += "None";
  } else if (const auto* unknown = std::get_if<ReasoningSpec::Unknown>(&v.value)) {
    begin("Unknown");
    field("default", unknown->default_effort);
    end();
  } else {
    // std::get throws std::bad_variant_access if the variant holds something else, so a further
    // alternative needs its own branch above.
    const auto& listed = std::get<ReasoningSpec::Listed>(v.value);
    begin("Listed");
    field("levels", listed.levels);
    field("budget", listed.budget);
    field("can_disable", listed.can_disable);
    field("default", listed.default_effort);
    end();
  }
}

void Out::value(const ModelDetails& v) {
  begin("ModelDetails");
  naming_fields(v);
  field("attachment", v.attachment);
  field("interleaved", v.interleaved);
  field("output", v.output);
  dating_fields(v);
  field("cost", v.cost);
  field("provider", v.provider);
  field("modes", v.modes);
  end();
}

// Dialects are program constants; they are named, not listed.
void Out::value(const ProviderId& v) {
  // The Registered and Dialect wrappers are written by hand, with ".." marking the members left
  // out. These branches never touch the separator flag, which field has already cleared when the
  // provider is nested in a record. A Gemini provider gives ProviderId(Registered(Gemini)).
  text += "ProviderId(";
  if (const auto* d = v.openai_dialect()) {
    text += "Registered(OpenAi(Dialect { name: ";
    quoted(d->name);
    text += ", .. }))";
  } else if (const auto* d = v.anthropic_dialect()) {
    text += "Registered(Anthropic(Dialect { name: ";
    quoted(d->name);
    text += ", .. }))";
  } else if (v.is_gemini()) {
    text += "Registered(Gemini)";
  } else if (const auto* only = std::get_if<CatalogOnly>(&v.kind)) {
    begin("CatalogOnly");
    field("vendor", only->vendor);
    field("home", only->home);
    field("credential", only->credential);
    end();
  } else {
    // The checks above leave Declared for this branch. A new registered dialect must be handled
    // before it, or std::get would throw.
    text += "Declared(";
    quoted(std::get<Declared>(v.kind).name);
    text += ')';
  }
  text += ')';
}

template <class T>
std::string render(const T& v) {
  Out out;
  out.value(v);
  // The text is a member of a local object, so a plain return would copy it; the explicit move
  // hands the buffer over.
  return std::move(out.text);
}

}  // namespace

std::string debug_text(const Rates& rates) {
  return render(rates);
}
std::string debug_text(const Cost& cost) {
  return render(cost);
}
std::string debug_text(const Limit& limit) {
  return render(limit);
}
std::string debug_text(const ProviderOverride& override_) {
  return render(override_);
}
std::string debug_text(const Facts& facts) {
  return render(facts);
}
std::string debug_text(const ProviderId& provider) {
  return render(provider);
}

// Out has no value overload for Row, so the record is assembled here through begin, field and end.
// Shared runs are called in place, which puts description, family, kind and canonical_model_id
// right after name.
std::string debug_text(const Row& row) {
  Out out;
  out.begin("Row");
  out.field("name", row.name);
  out.naming_fields(row);
  out.field("reasoning", row.reasoning);
  out.field("reasoning_options", row.reasoning_options);
  out.field("tool_call", row.tool_call);
  out.field("structured_output", row.structured_output);
  out.field("temperature", row.temperature);
  out.field("attachment", row.attachment);
  out.field("interleaved", row.interleaved);
  out.field("modalities", row.modalities);
  out.field("limit", row.limit);
  out.field("cost", row.cost);
  out.dating_fields(row);
  out.field("provider", row.provider);
  out.field("experimental", row.experimental);
  out.field("gantry", row.gantry);
  out.end();
  return std::move(out.text);
}

// Assembled directly like Row. Nested records such as pricing, compat and details go through
// field, which wraps them in Some( ) where they are optional.
std::string debug_text(const ModelSpec& spec) {
  Out out;
  out.begin("ModelSpec");
  out.field("id", spec.id);
  out.field("provider", spec.provider);
  out.field("display_name", spec.display_name);
  out.field("context_window", spec.context_window);
  out.field("max_input_tokens", spec.max_input_tokens);
  out.field("max_output_tokens", spec.max_output_tokens);
  out.field("input", spec.input);
  out.field("reasoning", spec.reasoning);
  out.field("caching", spec.caching);
  out.field("tools", spec.tools);
  out.field("structured_output", spec.structured_output);
  out.field("pricing", spec.pricing);
  out.field("deprecated", spec.deprecated);
  out.field("sampling", spec.sampling);
  out.field("compat", spec.compat);
  out.field("details", spec.details);
  out.end();
  return std::move(out.text);
}

}  // namespace gantry_core::catalog
