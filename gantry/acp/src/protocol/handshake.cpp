// Decoding and encoding of the handshake (`initialize`: capabilities and implementations) and of
// the MCP servers that the editor names when it opens a session.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// ---- initialize ----

SHAPE(Implementation, req("name", &Implementation::name),
      opt("title", &Implementation::title, on_error), req("version", &Implementation::version),
      meta(&Implementation::meta))
SHAPE(FileSystemCapabilities,
      dflt("readTextFile", &FileSystemCapabilities::read_text_file, on_error),
      dflt("writeTextFile", &FileSystemCapabilities::write_text_file, on_error),
      meta(&FileSystemCapabilities::meta))
SHAPE(BooleanConfigOptionCapabilities, meta(&BooleanConfigOptionCapabilities::meta))
SHAPE(SessionConfigOptionsCapabilities,
      opt("boolean", &SessionConfigOptionsCapabilities::boolean, on_error),
      meta(&SessionConfigOptionsCapabilities::meta))
SHAPE(ClientSessionCapabilities,
      object("compaction", &ClientSessionCapabilities::compaction, on_error),
      opt("configOptions", &ClientSessionCapabilities::config_options, on_error),
      object("notices", &ClientSessionCapabilities::notices, on_error),
      meta(&ClientSessionCapabilities::meta))
SHAPE(AuthCapabilities, dflt("terminal", &AuthCapabilities::terminal, on_error),
      meta(&AuthCapabilities::meta))
SHAPE(ElicitationCapabilities, object("form", &ElicitationCapabilities::form, on_error),
      object("url", &ElicitationCapabilities::url, on_error), meta(&ElicitationCapabilities::meta))
SHAPE(ClientCapabilities, dflt("fs", &ClientCapabilities::fs, on_error),
      dflt("terminal", &ClientCapabilities::terminal, on_error),
      opt("session", &ClientCapabilities::session, on_error),
      object("subagents", &ClientCapabilities::subagents, on_error),
      object("plan", &ClientCapabilities::plan, on_error),
      dflt("auth", &ClientCapabilities::auth, on_error),
      opt("elicitation", &ClientCapabilities::elicitation, on_error),
      meta(&ClientCapabilities::meta))
SHAPE(InitializeRequest, req("protocolVersion", &InitializeRequest::protocol_version),
      dflt("clientCapabilities", &InitializeRequest::client_capabilities, on_error),
      opt("clientInfo", &InitializeRequest::client_info, on_error), meta(&InitializeRequest::meta))
SHAPE(PromptCapabilities, dflt("image", &PromptCapabilities::image, on_error),
      dflt("audio", &PromptCapabilities::audio, on_error),
      dflt("embeddedContext", &PromptCapabilities::embedded_context, on_error),
      meta(&PromptCapabilities::meta))
SHAPE(McpCapabilities, dflt("http", &McpCapabilities::http, on_error),
      dflt("sse", &McpCapabilities::sse, on_error), meta(&McpCapabilities::meta))
SHAPE(SessionCapabilities, object("list", &SessionCapabilities::list, on_error),
      object("delete", &SessionCapabilities::delete_, on_error),
      object("additionalDirectories", &SessionCapabilities::additional_directories, on_error),
      object("systemPrompt", &SessionCapabilities::system_prompt, on_error),
      object("resume", &SessionCapabilities::resume, on_error),
      object("close", &SessionCapabilities::close, on_error), meta(&SessionCapabilities::meta))
SHAPE(AgentAuthCapabilities, object("logout", &AgentAuthCapabilities::logout, on_error),
      meta(&AgentAuthCapabilities::meta))
SHAPE(AgentCapabilities, dflt("loadSession", &AgentCapabilities::load_session, on_error),
      dflt("promptCapabilities", &AgentCapabilities::prompt_capabilities, on_error),
      dflt("mcpCapabilities", &AgentCapabilities::mcp_capabilities, on_error),
      dflt("sessionCapabilities", &AgentCapabilities::session_capabilities, on_error),
      dflt("auth", &AgentCapabilities::auth, on_error), meta(&AgentCapabilities::meta))
SHAPE(InitializeResponse, req("protocolVersion", &InitializeResponse::protocol_version),
      dflt("agentCapabilities", &InitializeResponse::agent_capabilities, on_error),
      dflt("authMethods", &InitializeResponse::auth_methods, lenient_list),
      opt("agentInfo", &InitializeResponse::agent_info, on_error), meta(&InitializeResponse::meta))

// ---- MCP servers ----

SHAPE(EnvVariable, req("name", &EnvVariable::name), req("value", &EnvVariable::value),
      meta(&EnvVariable::meta))
SHAPE(HttpHeader, req("name", &HttpHeader::name), req("value", &HttpHeader::value),
      meta(&HttpHeader::meta))
SHAPE(McpServerHttp, req("name", &McpServerHttp::name), req("url", &McpServerHttp::url),
      req("headers", &McpServerHttp::headers, on_null), meta(&McpServerHttp::meta))
SHAPE(McpServerSse, req("name", &McpServerSse::name), req("url", &McpServerSse::url),
      req("headers", &McpServerSse::headers, on_null), meta(&McpServerSse::meta))
SHAPE(McpServerStdio, req("name", &McpServerStdio::name), req("command", &McpServerStdio::command),
      req("args", &McpServerStdio::args, on_null), req("env", &McpServerStdio::env, on_null),
      meta(&McpServerStdio::meta))

template <>
struct Codec<McpServer> {
  // The transport is chosen by `type`, and stdio is the fallback rather than a named choice.
  // {"type":"http","name":"docs","url":"u","headers":[]} is read as HTTP, while
  // {"name":"files","command":"srv","args":[],"env":[]} has no `type` and is read as stdio. An
  // unknown word such as "ws", a null or a number also ends in the stdio reader, so the error for
  // such an entry speaks of stdio's fields and not of the type.
  static Status read(const Value& v, McpServer& out) {
    // A non-object is refused before the key lookup, with an error that names the whole enum
    // instead of one transport.
    if (!v.is_object()) return std::unexpected(jerr::invalid_type(v, "enum McpServer"));
    // May be the end iterator, so both tests below compare it with `end()` before they dereference
    // it.
    const auto type = v.find("type");
    // The comparison is exact: "HTTP" in capitals does not match and falls through to stdio.
    if (type != v.end() && *type == "http") return read_as<McpServerHttp>(v, out);
    if (type != v.end() && *type == "sse") return read_as<McpServerSse>(v, out);
    // A further transport needs its own test above this line, or its entries are taken for stdio.
    // `write` needs the matching change, since it knows just two type words.
    return read_as<McpServerStdio>(v, out);
  }
  // Decodes the same object as one concrete transport `S` and stores it as that alternative. The
  // template argument must be one of the alternatives of `McpServer`, otherwise the assignment
  // does not compile.
  template <class S>
  static Status read_as(const Value& v, McpServer& out) {
    // Filled apart from `out`, so an error halfway through the fields leaves the caller's server
    // unchanged.
    S server;
    if (auto s = Codec<S>::read(v, server); !s) return s;
    out = std::move(server);
    return {};
  }
  // Mirrors `read`: a stdio server is written without `type` and comes back through the fallback,
  // while the other two carry the word that `read` tests for. Adding a `type` of "http" or "sse"
  // to the stdio form would send it to the wrong reader.
  static Value write(const McpServer& server) {
    // `get_if` gives null when another alternative is held, and the code below relies on stdio
    // having left here.
    if (const auto* stdio = std::get_if<McpServerStdio>(&server))
      return Codec<McpServerStdio>::write(*stdio);
    Value obj = Value::object();
    // A two-way choice, right only while HTTP and SSE are the sole alternatives left at this
    // point; another one would be labelled "sse" without any compile error.
    obj["type"] = std::holds_alternative<McpServerHttp>(server) ? "http" : "sse";
    // `visit` needs the lambda to compile for each alternative, stdio included, though a stdio
    // server cannot get this far. The decayed type of the held value picks the codec.
    Value body = std::visit(
        [](const auto& x) { return Codec<std::remove_cvref_t<decltype(x)>>::write(x); }, server);
    // The transport's own fields join `type` in one flat object instead of being nested under a
    // key, because `read` hands that same object to the transport's reader. An HTTP server "docs"
    // thus has `type`, `name`, `url` and `headers` side by side. `body` is moved from and must not
    // be used afterwards.
    codecs::merge(obj, std::move(body));
    return obj;
  }
};

}  // namespace

// The listed types are the ones made records here. Smaller ones such as `EnvVariable`,
// `HttpHeader` or `PromptCapabilities` are described above only as parts of them.
GANTRY_ACP_RECORD(ClientCapabilities)
GANTRY_ACP_RECORD(InitializeRequest)
GANTRY_ACP_RECORD(InitializeResponse)
GANTRY_ACP_RECORD(Implementation)
GANTRY_ACP_RECORD(AgentCapabilities)
GANTRY_ACP_RECORD(McpServer)

}  // namespace gantry_acp::protocol
