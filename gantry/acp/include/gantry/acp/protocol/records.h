// The Agent Client Protocol (version 1) records that the router and the session process exchange.
//
// Every record decodes strictly from a JSON value (`decode<T>`) and encodes back (`encode`):
//
//   auto prompt = protocol::decode<protocol::PromptRequest>(params);   // json::Result
//   if (!prompt) ... prompt.error().message  // "missing field `prompt`", "invalid type: ..."
//   json::Value wire = protocol::encode(*prompt);
//
// Decoding checks each member the protocol defines (types, required members, tags) and leaves
// members it does not define behind; an optional member that is absent or null stays empty.
// Encoding writes the defined members only, in the protocol's order; empty optionals are left
// out, never written as null. `_meta` is kept wherever the protocol allows it, as the object sent.
// Values the protocol leaves open (raw tool input and output, `_meta`, form property schemas)
// are carried as JSON values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.h"

namespace gantry_acp::protocol {

inline constexpr std::uint16_t protocol_version = 1;

// `_meta`: an object, kept as sent.
using Meta = std::optional<json::Value>;

// ---- content ----

enum class Role : std::uint8_t { assistant, user };

struct Annotations {
  std::optional<std::vector<Role>> audience;
  std::optional<std::string> last_modified;
  std::optional<double> priority;
  Meta meta;
  bool operator==(const Annotations&) const = default;
};

struct TextContent {
  std::optional<Annotations> annotations;
  std::string text;
  Meta meta;
  bool operator==(const TextContent&) const = default;
};

struct ImageContent {
  std::optional<Annotations> annotations;
  std::string data;
  std::string mime_type;
  std::optional<std::string> uri;
  Meta meta;
  bool operator==(const ImageContent&) const = default;
};

struct AudioContent {
  std::optional<Annotations> annotations;
  std::string data;
  std::string mime_type;
  Meta meta;
  bool operator==(const AudioContent&) const = default;
};

struct ResourceLink {
  std::optional<Annotations> annotations;
  std::optional<std::string> description;
  std::optional<std::string> mime_type;
  std::string name;
  std::optional<std::int64_t> size;
  std::optional<std::string> title;
  std::string uri;
  Meta meta;
  bool operator==(const ResourceLink&) const = default;
};

struct TextResourceContents {
  std::optional<std::string> mime_type;
  std::string text;
  std::string uri;
  Meta meta;
  bool operator==(const TextResourceContents&) const = default;
};

struct BlobResourceContents {
  std::string blob;
  std::optional<std::string> mime_type;
  std::string uri;
  Meta meta;
  bool operator==(const BlobResourceContents&) const = default;
};

// Told apart by their members: `text` makes a text resource, else `blob` a blob.
using EmbeddedResourceResource = std::variant<TextResourceContents, BlobResourceContents>;

struct EmbeddedResource {
  std::optional<Annotations> annotations;
  EmbeddedResourceResource resource;
  Meta meta;
  bool operator==(const EmbeddedResource&) const = default;
};

// Tagged by `type`: "text", "image", "audio", "resource_link", "resource".
using ContentBlock =
    std::variant<TextContent, ImageContent, AudioContent, ResourceLink, EmbeddedResource>;

// ---- tool calls ----

enum class ToolKind : std::uint8_t {
  read,
  edit,
  delete_,
  move,
  search,
  execute,
  think,
  fetch,
  switch_mode,
  other
};
enum class ToolCallStatus : std::uint8_t { pending, in_progress, completed, failed };

struct Content {
  ContentBlock content;
  Meta meta;
  bool operator==(const Content&) const = default;
};

struct Diff {
  std::string path;
  std::optional<std::string> old_text;
  std::string new_text;
  Meta meta;
  bool operator==(const Diff&) const = default;
};

struct Terminal {
  std::string terminal_id;
  Meta meta;
  bool operator==(const Terminal&) const = default;
};

struct SessionReference {
  std::string session_id;
  Meta meta;
  bool operator==(const SessionReference&) const = default;
};

// Tagged by `type`: "content", "diff", "terminal", "session".
using ToolCallContent = std::variant<Content, Diff, Terminal, SessionReference>;

struct ToolCallLocation {
  std::string path;
  std::optional<std::uint32_t> line;
  Meta meta;
  bool operator==(const ToolCallLocation&) const = default;
};

struct ToolCall {
  std::string tool_call_id;
  std::string title;
  std::optional<std::string> name;
  std::optional<ToolKind> kind;
  std::optional<ToolCallStatus> status;
  std::optional<std::vector<ToolCallContent>> content;
  std::optional<std::vector<ToolCallLocation>> locations;
  std::optional<json::Value> raw_input;
  std::optional<json::Value> raw_output;
  Meta meta;
  bool operator==(const ToolCall&) const = default;
};

// The changed fields of a tool call; empty ones stay as they were.
struct ToolCallUpdate {
  std::string tool_call_id;
  std::optional<ToolKind> kind;
  std::optional<ToolCallStatus> status;
  std::optional<std::string> title;
  std::optional<std::string> name;
  std::optional<std::vector<ToolCallContent>> content;
  std::optional<std::vector<ToolCallLocation>> locations;
  std::optional<json::Value> raw_input;
  std::optional<json::Value> raw_output;
  Meta meta;
  bool operator==(const ToolCallUpdate&) const = default;
};

// ---- session configuration ----

struct SessionConfigSelectOption {
  std::string value;
  std::string name;
  std::optional<std::string> description;
  Meta meta;
  bool operator==(const SessionConfigSelectOption&) const = default;
};

struct SessionConfigSelectGroup {
  std::string group;
  std::string name;
  std::vector<SessionConfigSelectOption> options;
  Meta meta;
  bool operator==(const SessionConfigSelectGroup&) const = default;
};

// A flat list of choices or a list of groups of them.
using SessionConfigSelectOptions =
    std::variant<std::vector<SessionConfigSelectOption>, std::vector<SessionConfigSelectGroup>>;

struct SessionConfigSelect {
  std::string current_value;
  SessionConfigSelectOptions options;
  bool operator==(const SessionConfigSelect&) const = default;
};

struct SessionConfigBoolean {
  bool current_value = false;
  bool operator==(const SessionConfigBoolean&) const = default;
};

// One option of a session: `type` "select" or "boolean". `category` is one of "mode", "model",
// "model_config", "thought_level" or a text of the agent's own.
struct SessionConfigOption {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::variant<SessionConfigSelect, SessionConfigBoolean> kind;
  Meta meta;
  bool operator==(const SessionConfigOption&) const = default;
};

struct SessionMode {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  Meta meta;
  bool operator==(const SessionMode&) const = default;
};

struct SessionModeState {
  std::string current_mode_id;
  std::vector<SessionMode> available_modes;
  Meta meta;
  bool operator==(const SessionModeState&) const = default;
};

// ---- session updates (`session/update`) ----

struct ContentChunk {
  ContentBlock content;
  std::optional<std::string> message_id;
  Meta meta;
  bool operator==(const ContentChunk&) const = default;
};
struct UserMessageChunk : ContentChunk {
  bool operator==(const UserMessageChunk&) const = default;
};
struct AgentMessageChunk : ContentChunk {
  bool operator==(const AgentMessageChunk&) const = default;
};
struct AgentThoughtChunk : ContentChunk {
  bool operator==(const AgentThoughtChunk&) const = default;
};

enum class PlanEntryPriority : std::uint8_t { high, medium, low };
enum class PlanEntryStatus : std::uint8_t { pending, in_progress, completed };

struct PlanEntry {
  std::string content;
  PlanEntryPriority priority = PlanEntryPriority::medium;
  PlanEntryStatus status = PlanEntryStatus::pending;
  Meta meta;
  bool operator==(const PlanEntry&) const = default;
};

struct Plan {
  std::vector<PlanEntry> entries;
  Meta meta;
  bool operator==(const Plan&) const = default;
};

struct UnstructuredCommandInput {
  std::string hint;
  Meta meta;
  bool operator==(const UnstructuredCommandInput&) const = default;
};

struct AvailableCommand {
  std::string name;
  std::string description;
  std::optional<UnstructuredCommandInput> input;
  Meta meta;
  bool operator==(const AvailableCommand&) const = default;
};

struct AvailableCommandsUpdate {
  std::vector<AvailableCommand> available_commands;
  Meta meta;
  bool operator==(const AvailableCommandsUpdate&) const = default;
};

struct CurrentModeUpdate {
  std::string current_mode_id;
  Meta meta;
  bool operator==(const CurrentModeUpdate&) const = default;
};

struct ConfigOptionUpdate {
  std::vector<SessionConfigOption> config_options;
  Meta meta;
  bool operator==(const ConfigOptionUpdate&) const = default;
};

struct SessionInfoUpdate {
  std::optional<std::string> title;
  std::optional<std::string> updated_at;
  Meta meta;
  bool operator==(const SessionInfoUpdate&) const = default;
};

struct Cost {
  double amount = 0;
  std::string currency;
  Meta meta;
  bool operator==(const Cost&) const = default;
};

struct UsageUpdate {
  std::uint64_t used = 0;
  std::uint64_t size = 0;
  std::optional<Cost> cost;
  Meta meta;
  bool operator==(const UsageUpdate&) const = default;
};

// `severity`: "info", "warning", "error" or a text of the agent's own.
struct Notice {
  std::string severity;
  std::string title;
  std::optional<std::string> description;
  Meta meta;
  bool operator==(const Notice&) const = default;
};

// `status`: "in_progress", "completed", "failed", "cancelled" or a text of the agent's own.
struct CompactionUpdate {
  std::string compaction_id;
  std::string status;
  std::optional<std::vector<ContentBlock>> summary;
  std::optional<std::string> error;
  Meta meta;
  bool operator==(const CompactionUpdate&) const = default;
};

struct CompactionSummaryChunk {
  std::string compaction_id;
  ContentBlock content;
  Meta meta;
  bool operator==(const CompactionSummaryChunk&) const = default;
};

// Tagged by `sessionUpdate`, in this order: "user_message_chunk", "agent_message_chunk",
// "agent_thought_chunk", "tool_call", "tool_call_update", "plan", "available_commands_update",
// "current_mode_update", "config_option_update", "session_info_update", "usage_update",
// "notice", "compaction_update", "compaction_summary_chunk".
using SessionUpdate =
    std::variant<UserMessageChunk, AgentMessageChunk, AgentThoughtChunk, ToolCall, ToolCallUpdate,
                 Plan, AvailableCommandsUpdate, CurrentModeUpdate, ConfigOptionUpdate,
                 SessionInfoUpdate, UsageUpdate, Notice, CompactionUpdate, CompactionSummaryChunk>;

// The `sessionUpdate` tag of an update: "agent_message_chunk", ...
std::string_view update_kind(const SessionUpdate& update);

// The parameters of the notification `session/update`.
struct SessionNotification {
  std::string session_id;
  SessionUpdate update;
  Meta meta;
  bool operator==(const SessionNotification&) const = default;
};

// ---- initialize ----

struct Implementation {
  std::string name;
  std::optional<std::string> title;
  std::string version;
  Meta meta;
  bool operator==(const Implementation&) const = default;
};

struct FileSystemCapabilities {
  bool read_text_file = false;
  bool write_text_file = false;
  Meta meta;
  bool operator==(const FileSystemCapabilities&) const = default;
};

// A capability that is declared by being present; its object is kept as sent.
using Declared = std::optional<json::Value>;

struct BooleanConfigOptionCapabilities {
  Meta meta;
  bool operator==(const BooleanConfigOptionCapabilities&) const = default;
};

struct SessionConfigOptionsCapabilities {
  std::optional<BooleanConfigOptionCapabilities> boolean;
  Meta meta;
  bool operator==(const SessionConfigOptionsCapabilities&) const = default;
};

struct ClientSessionCapabilities {
  Declared compaction;
  std::optional<SessionConfigOptionsCapabilities> config_options;
  Declared notices;  // present: the editor shows `notice` updates
  Meta meta;
  bool operator==(const ClientSessionCapabilities&) const = default;
};

struct AuthCapabilities {
  bool terminal = false;
  Meta meta;
  bool operator==(const AuthCapabilities&) const = default;
};

struct ElicitationCapabilities {
  Declared form;  // present: the editor fills in forms (`elicitation/create` with mode "form")
  Declared url;
  Meta meta;
  bool operator==(const ElicitationCapabilities&) const = default;
};

struct ClientCapabilities {
  FileSystemCapabilities fs;
  bool terminal = false;
  std::optional<ClientSessionCapabilities> session;
  Declared subagents;
  Declared plan;
  AuthCapabilities auth;
  std::optional<ElicitationCapabilities> elicitation;
  Meta meta;
  bool operator==(const ClientCapabilities&) const = default;

  bool declares_notices() const { return session && session->notices.has_value(); }
  bool declares_elicitation_form() const { return elicitation && elicitation->form.has_value(); }
};

struct InitializeRequest {
  std::uint16_t protocol_version = protocol_version;
  ClientCapabilities client_capabilities;
  std::optional<Implementation> client_info;
  Meta meta;
  bool operator==(const InitializeRequest&) const = default;
};

struct PromptCapabilities {
  bool image = false;
  bool audio = false;
  bool embedded_context = false;
  Meta meta;
  bool operator==(const PromptCapabilities&) const = default;
};

struct McpCapabilities {
  bool http = false;
  bool sse = false;
  Meta meta;
  bool operator==(const McpCapabilities&) const = default;
};

// Each present member declares the session method of its name; its object is kept as sent.
struct SessionCapabilities {
  Declared list;
  Declared delete_;
  Declared additional_directories;
  Declared system_prompt;
  Declared resume;
  Declared close;
  Meta meta;
  bool operator==(const SessionCapabilities&) const = default;
};

struct AgentAuthCapabilities {
  Declared logout;
  Meta meta;
  bool operator==(const AgentAuthCapabilities&) const = default;
};

struct AgentCapabilities {
  bool load_session = false;
  PromptCapabilities prompt_capabilities;
  McpCapabilities mcp_capabilities;
  SessionCapabilities session_capabilities;
  AgentAuthCapabilities auth;
  Meta meta;
  bool operator==(const AgentCapabilities&) const = default;
};

struct InitializeResponse {
  std::uint16_t protocol_version = protocol_version;
  AgentCapabilities agent_capabilities;
  std::vector<json::Value> auth_methods;  // sign-in methods, as the agent describes them
  std::optional<Implementation> agent_info;
  Meta meta;
  bool operator==(const InitializeResponse&) const = default;
};

// ---- MCP servers named by the editor ----

struct EnvVariable {
  std::string name;
  std::string value;
  Meta meta;
  bool operator==(const EnvVariable&) const = default;
};

struct HttpHeader {
  std::string name;
  std::string value;
  Meta meta;
  bool operator==(const HttpHeader&) const = default;
};

struct McpServerHttp {
  std::string name;
  std::string url;
  std::vector<HttpHeader> headers;
  Meta meta;
  bool operator==(const McpServerHttp&) const = default;
};

struct McpServerSse {
  std::string name;
  std::string url;
  std::vector<HttpHeader> headers;
  Meta meta;
  bool operator==(const McpServerSse&) const = default;
};

struct McpServerStdio {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::vector<EnvVariable> env;
  Meta meta;
  bool operator==(const McpServerStdio&) const = default;
};

// `type` "http" or "sse"; a server without `type` runs over standard input and output.
using McpServer = std::variant<McpServerHttp, McpServerSse, McpServerStdio>;

// ---- session methods ----

struct NewSessionRequest {
  std::string cwd;
  std::optional<std::vector<std::string>> additional_directories;
  std::vector<McpServer> mcp_servers;
  std::optional<json::Value> system_prompt;
  Meta meta;
  bool operator==(const NewSessionRequest&) const = default;
};

struct NewSessionResponse {
  std::string session_id;
  std::optional<SessionModeState> modes;
  std::optional<std::vector<SessionConfigOption>> config_options;
  Meta meta;
  bool operator==(const NewSessionResponse&) const = default;
};

struct LoadSessionRequest {
  std::vector<McpServer> mcp_servers;
  std::string cwd;
  std::optional<std::vector<std::string>> additional_directories;
  std::string session_id;
  std::optional<json::Value> system_prompt;
  Meta meta;
  bool operator==(const LoadSessionRequest&) const = default;
};

struct LoadSessionResponse {
  std::optional<SessionModeState> modes;
  std::optional<std::vector<SessionConfigOption>> config_options;
  Meta meta;
  bool operator==(const LoadSessionResponse&) const = default;
};

struct ResumeSessionRequest {
  std::string session_id;
  std::string cwd;
  std::optional<std::vector<std::string>> additional_directories;
  std::optional<std::vector<McpServer>> mcp_servers;
  std::optional<json::Value> system_prompt;
  Meta meta;
  bool operator==(const ResumeSessionRequest&) const = default;
};

struct ResumeSessionResponse {
  std::optional<SessionModeState> modes;
  std::optional<std::vector<SessionConfigOption>> config_options;
  Meta meta;
  bool operator==(const ResumeSessionResponse&) const = default;
};

struct ListSessionsRequest {
  std::optional<std::string> cwd;
  std::optional<std::string> cursor;
  Meta meta;
  bool operator==(const ListSessionsRequest&) const = default;
};

struct SessionInfo {
  std::string session_id;
  std::string cwd;
  std::optional<std::vector<std::string>> additional_directories;
  std::optional<std::string> title;
  std::optional<std::string> updated_at;
  Meta meta;
  bool operator==(const SessionInfo&) const = default;
};

struct ListSessionsResponse {
  std::vector<SessionInfo> sessions;
  std::optional<std::string> next_cursor;
  Meta meta;
  bool operator==(const ListSessionsResponse&) const = default;
};

struct CloseSessionRequest {
  std::string session_id;
  Meta meta;
  bool operator==(const CloseSessionRequest&) const = default;
};

struct CloseSessionResponse {
  Meta meta;
  bool operator==(const CloseSessionResponse&) const = default;
};

struct PromptRequest {
  std::string session_id;
  std::vector<ContentBlock> prompt;
  Meta meta;
  bool operator==(const PromptRequest&) const = default;
};

enum class StopReason : std::uint8_t {
  end_turn,
  max_tokens,
  max_turn_requests,
  refusal,
  cancelled
};

struct PromptResponse {
  StopReason stop_reason = StopReason::end_turn;
  Meta meta;
  bool operator==(const PromptResponse&) const = default;
};

// `session/cancel`
struct CancelNotification {
  std::string session_id;
  Meta meta;
  bool operator==(const CancelNotification&) const = default;
};

// `session/set_config_option`: a choice's value id, or a boolean (sent with `type` "boolean").
struct SetSessionConfigOptionRequest {
  std::string session_id;
  std::string config_id;
  std::variant<std::string, bool> value;
  Meta meta;
  bool operator==(const SetSessionConfigOptionRequest&) const = default;
};

struct SetSessionConfigOptionResponse {
  std::vector<SessionConfigOption> config_options;
  Meta meta;
  bool operator==(const SetSessionConfigOptionResponse&) const = default;
};

// `$/cancel_request`: `request_id` is null, an integer or a string.
struct CancelRequestNotification {
  json::Value request_id;
  Meta meta;
  bool operator==(const CancelRequestNotification&) const = default;
};

// ---- questions to the editor ----

enum class PermissionOptionKind : std::uint8_t {
  allow_once,
  allow_always,
  reject_once,
  reject_always
};

struct PermissionOption {
  std::string option_id;
  std::string name;
  PermissionOptionKind kind = PermissionOptionKind::allow_once;
  Meta meta;
  bool operator==(const PermissionOption&) const = default;
};

struct RequestPermissionRequest {
  std::string session_id;
  ToolCallUpdate tool_call;
  std::vector<PermissionOption> options;
  Meta meta;
  bool operator==(const RequestPermissionRequest&) const = default;
};

struct CancelledPermissionOutcome {
  bool operator==(const CancelledPermissionOutcome&) const = default;
};
struct SelectedPermissionOutcome {
  std::string option_id;
  Meta meta;
  bool operator==(const SelectedPermissionOutcome&) const = default;
};
// Tagged by `outcome`: "cancelled", "selected".
using RequestPermissionOutcome =
    std::variant<CancelledPermissionOutcome, SelectedPermissionOutcome>;

struct RequestPermissionResponse {
  RequestPermissionOutcome outcome;
  Meta meta;
  bool operator==(const RequestPermissionResponse&) const = default;
};

// Whom a form or link belongs to: a session (and perhaps one of its tool calls) or a request.
struct ElicitationSessionScope {
  std::string session_id;
  std::optional<std::string> tool_call_id;
  bool operator==(const ElicitationSessionScope&) const = default;
};
struct ElicitationRequestScope {
  json::Value request_id;
  bool operator==(const ElicitationRequestScope&) const = default;
};
using ElicitationScope = std::variant<ElicitationSessionScope, ElicitationRequestScope>;

// The form asked for: an object schema whose properties are kept as the asker wrote them
// (`{"type": "string", "title": ..., "oneOf": [...]}`, ...), in order.
struct ElicitationSchema {
  std::string type = "object";
  std::optional<std::string> title;
  std::vector<std::pair<std::string, json::Value>> properties;
  std::optional<std::vector<std::string>> required;
  std::optional<std::string> description;
  Meta meta;
  bool operator==(const ElicitationSchema&) const = default;
};

struct ElicitationFormMode {
  ElicitationScope scope;
  ElicitationSchema requested_schema;
  bool operator==(const ElicitationFormMode&) const = default;
};

struct ElicitationUrlMode {
  ElicitationScope scope;
  std::string elicitation_id;
  std::string url;
  bool operator==(const ElicitationUrlMode&) const = default;
};

// `elicitation/create`: `mode` "form" or "url".
struct CreateElicitationRequest {
  std::variant<ElicitationFormMode, ElicitationUrlMode> mode;
  std::string message;
  Meta meta;
  bool operator==(const CreateElicitationRequest&) const = default;
};

// `action`: "accept" (with the form's `content`, an object of strings, numbers, booleans and
// lists of strings), "decline", "cancel", or an action of the editor's own.
struct CreateElicitationResponse {
  std::string action;
  std::optional<json::Value> content;
  Meta meta;
  bool operator==(const CreateElicitationResponse&) const = default;
};

// ---- decoding and encoding ----

// Decodes a record from a JSON value. Defined for every method's record, every session update
// kind, SessionUpdate, ContentBlock, ToolCallContent, ToolCallLocation, SessionConfigOption,
// AvailableCommand, McpServer, ClientCapabilities, AgentCapabilities, Implementation,
// SessionInfo, SessionModeState, PermissionOption and ElicitationSchema. The error texts are
// the JSON library's: "missing field `x`", "invalid type: string \"a\", expected a sequence",
// "unknown variant `x`, expected one of ...".
template <class T>
json::Result<T> decode(const json::Value& value);

// Encodes a record: defined members in the protocol's order, empty optionals left out.
template <class T>
json::Value encode(const T& record);

}  // namespace gantry_acp::protocol
