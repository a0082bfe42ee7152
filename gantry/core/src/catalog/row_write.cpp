// The compact text of a row, as the built-in catalog text holds it: one writer, so that a row
// read from the text and written again gives its own bytes back.
#include <string>

#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {

namespace {

// Appends JSON to a string it does not own, which must outlive the writer. Objects are opened with
// begin, filled by key followed by exactly one value, and closed with end. Absent optionals write
// neither key nor value, so no comma has to be taken back.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}

  void begin() {
    // Opens an object and pushes its own comma flag. The flag of the object around it was already
    // cleared by the key that led here, so nesting does not disturb it.
    out_ += '{';
    first_.push_back(true);
  }
  void end() {
    out_ += '}';
    first_.pop_back();
  }
  void key(std::string_view name) {
    // Needs an open object, as back() on an empty vector is undefined. With two members the flag
    // is true for the first, giving {"a":, and false for the second, giving ,"b":.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    json::write_string(out_, name);
    out_ += ':';
  }

  void text(std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    key(name);
    json::write_string(out_, *value);
  }
  void flag(std::string_view name, const std::optional<bool>& value) {
    if (!value) return;
    key(name);
    out_ += *value ? "true" : "false";
  }
  void price(std::string_view name, const std::optional<double>& value) {
    if (!value) return;
    key(name);
    json::write_f64(out_, *value, json::NumberMode::canonical);
  }
  void count(std::string_view name, const std::optional<std::uint64_t>& value) {
    if (!value) return;
    key(name);
    json::write_u64(out_, *value);
  }
  // `[a,b,...]`, each item written by `write`.
  template <class T, class Write>
  void list(const std::vector<T>& items, Write write) {
    // Arrays do not use first_: commas come from the item index. An item that is an object pushes
    // and pops its own flag, so the two schemes do not mix.
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      write(items[i]);
    }
    out_ += ']';
  }
  void texts(const std::vector<std::string>& items) {
    list(items, [&](const std::string& item) { json::write_string(out_, item); });
  }
  template <class E, std::size_t N>
  void names(const std::vector<E>& items, const std::string_view (&table)[N]) {
    // Looks the name up by the enumerator's number with no range check, so the table must be the
    // one the reader used for the same set and cover each value of E.
    list(items, [&](E item) { json::write_string(out_, table[std::size_t(item)]); });
  }
  template <class E, std::size_t N>
  void set_value(std::string_view name, const std::optional<E>& value,
                 const std::string_view (&table)[N]) {
    if (!value) return;
    key(name);
    json::write_string(out_, table[std::size_t(*value)]);
  }

  // Rates and Cost share these members.
  template <class T>
  void rate_members(const T& rates) {
    // Writes members without braces, because a tier puts its rates beside "tier" in the same
    // object. The order of the calls is the order in the output, so changing it changes the bytes
    // of a written row.
    price("input", rates.input);
    price("output", rates.output);
    price("cache_read", rates.cache_read);
    price("cache_write", rates.cache_write);
    price("reasoning", rates.reasoning);
    price("input_audio", rates.input_audio);
    price("output_audio", rates.output_audio);
  }
  void rates(const Rates& value) {
    begin();
    rate_members(value);
    end();
  }

  void cost(const Cost& cost) {
    begin();
    rate_members(cost);
    // Tests whether the list is set, not whether it has items, so an empty list is written as
    // "tiers":[].
    if (cost.tiers) {
      key("tiers");
      list(*cost.tiers, [&](const CostTier& tier) {
        begin();
        rate_members(tier.rates);
        // Follows the rates. Both "type" and "size" are written without a condition, since the
        // reader refuses a tier object that lacks one of them.
        key("tier");
        begin();
        key("type");
        json::write_string(out_, tier.tier.kind);
        key("size");
        json::write_u64(out_, tier.tier.size);
        end();
        end();
      });
    }
    if (cost.context_over_200k) {
      key("context_over_200k");
      rates(*cost.context_over_200k);
    }
    end();
  }

  void provider(const ProviderOverride& value) {
    begin();
    text("npm", value.npm);
    text("api", value.api);
    text("shape", value.shape);
    if (value.body) {
      key("body");
      json::write_to(out_, *value.body);
    }
    // An absent "headers" and an empty one read as the same empty map, so both are written as
    // nothing. The map iterates in key order, so headers come out sorted by name.
    if (!value.headers.empty()) {
      key("headers");
      begin();
      for (const auto& [name, header] : value.headers) {
        key(name);
        json::write_string(out_, header);
      }
      end();
    }
    end();
  }

  void facts(const Facts& facts) {
    begin();
    set_value("format", facts.format, wire_format_names);
    set_value("reasoning_default", facts.reasoning_default, completion::effort_names);
    set_value("reasoning_control", facts.reasoning_control, reasoning_control_names);
    // An empty list is written as [], apart from an unset one, which is left out; "pinned" below
    // works the same way.
    if (facts.cache) {
      key("cache");
      names(*facts.cache, completion::cache_retention_names);
    }
    set_value("sampling", facts.sampling, allowance_names);
    text("reasoning_field", facts.reasoning_field);
    flag("adaptive_thinking", facts.adaptive_thinking);
    text("thinking_off", facts.thinking_off);
    flag("mid_conversation_system", facts.mid_conversation_system);
    flag("rejects_forced_tool_choice", facts.rejects_forced_tool_choice);
    flag("binds_context", facts.binds_context);
    flag("prompt_cache_options", facts.prompt_cache_options);
    set_value("chat_tools", facts.chat_tools, allowance_names);
    flag("prefill", facts.prefill);
    if (facts.pinned) {
      key("pinned");
      names(*facts.pinned, row_field_names);
    }
    end();
  }

  // Writes the members in a fixed order, whatever order they were read in. Unknown members skipped
  // by the reader are not held in the row and so do not come back.
  void row(const Row& row) {
    begin();
    text("name", row.name);
    text("description", row.description);
    text("family", row.family);
    text("type", row.kind);
    text("canonical_model_id", row.canonical_model_id);
    flag("reasoning", row.reasoning);
    if (row.reasoning_options) {
      key("reasoning_options");
      list(*row.reasoning_options, [&](const ReasoningOption& option) {
        begin();
        key("type");
        json::write_string(out_, option.kind);
        // An empty list means the same as an absent one here, so the key is dropped.
        if (!option.values.empty()) {
          key("values");
          texts(option.values);
        }
        // The 32-bit optional converts to a 64-bit one for the call. An empty one stays empty and
        // is left out, while a minimum of 0 is written.
        count("min", option.min);
        count("max", option.max);
        end();
      });
    }
    flag("tool_call", row.tool_call);
    flag("structured_output", row.structured_output);
    flag("temperature", row.temperature);
    flag("attachment", row.attachment);
    if (row.interleaved) {
      key("interleaved");
      // get_if gives null when the variant holds no bool, and then the field name is written as an
      // object. A held false is written as false and not left out.
      if (const bool* supported = std::get_if<bool>(&row.interleaved->value)) {
        out_ += *supported ? "true" : "false";
      } else {
        begin();
        key("field");
        json::write_string(out_, std::get<Interleaved::Field>(row.interleaved->value).field);
        end();
      }
    }
    if (row.modalities) {
      key("modalities");
      begin();
      // Written even when empty, while "output" is left out when empty.
      key("input");
      texts(row.modalities->input);
      if (!row.modalities->output.empty()) {
        key("output");
        texts(row.modalities->output);
      }
      end();
    }
    // The limit is not optional, so comparing it with a default Limit decides whether it is
    // written. An empty "limit" object in the text is therefore not written back. The cost and the
    // facts follow the same rule.
    if (row.limit != Limit{}) {
      key("limit");
      begin();
      count("context", row.limit.context);
      count("input", row.limit.input);
      count("output", row.limit.output);
      end();
    }
    if (row.cost != Cost{}) {
      key("cost");
      cost(row.cost);
    }
    text("knowledge", row.knowledge);
    text("release_date", row.release_date);
    text("last_updated", row.last_updated);
    flag("open_weights", row.open_weights);
    text("status", row.status);
    if (row.provider) {
      key("provider");
      provider(*row.provider);
    }
    if (row.experimental) {
      key("experimental");
      begin();
      // Written even with no modes, so a set but empty record gives {"modes":{}}. A mode with
      // nothing set likewise keeps its name with an empty object.
      key("modes");
      begin();
      for (const auto& [name, mode] : row.experimental->modes) {
        key(name);
        begin();
        if (mode.cost) {
          key("cost");
          rates(*mode.cost);
        }
        if (mode.provider) {
          key("provider");
          provider(*mode.provider);
        }
        end();
      }
      end();
      end();
    }
    if (row.gantry != Facts{}) {
      key("gantry");
      facts(row.gantry);
    }
    end();
  }

 private:
  std::string& out_;
  std::vector<bool> first_;
};

}  // namespace

// Appends to `out` without clearing it, so several rows can be gathered in one string; separators
// between them are the caller's task.
void write_row_to(std::string& out, const Row& row) {
  RowWriter(out).row(row);
}

std::string write_row(const Row& row) {
  std::string out;
  write_row_to(out, row);
  return out;
}

}  // namespace gantry_core::catalog
