/*
 * Checks the OpenCode harness from its fixed description through finding the program, listing its
 * models, writing a chat's configuration and reading back a stored turn. Pure functions are fed
 * literal text, while finding and configuring run small shell scripts named "opencode" that are
 * written into scratch folders. ScopedEnv points PATH and the home, profile and data variables at
 * those folders, so the scripts are found there and the machine's own settings stay out. Answers
 * about configured servers are remembered across calls in the process, so the test that counts
 * runs clears that memory before it starts and again when it ends.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/opencode/opencode.h"
#include "child_fixture.h"
#include "json/utf8.h"
#include "scoped_env.h"

namespace corvella::agent::harness::opencode {
namespace {

namespace fs = std::filesystem;
using cli_test::read_text;
using cli_test::write_program;

TEST(OpenCodeDescription, holds_the_fixed_values_of_the_description) {
  const AcpAgentSpec& spec = opencode_agent_spec();
  EXPECT_EQ(spec.id, "corvella.opencode");
  EXPECT_EQ(spec.kind, 5);
  EXPECT_EQ(spec.args, std::vector<std::string>{"acp"});
  EXPECT_EQ(spec.mode_value, "corvella");
  EXPECT_EQ(spec.effort_option, "effort");
  EXPECT_EQ(spec.stopped_text, "OpenCode stopped unexpectedly.");
  EXPECT_EQ(spec.missing_text,
            "OpenCode isn't installed on this computer. Install it (https://opencode.ai), then "
            "send your message again.");
  ASSERT_EQ(spec.priced_tools.size(), 2u);
  EXPECT_EQ(spec.priced_tools[0].name, "webfetch");
  EXPECT_EQ(spec.priced_tools[1].name, "websearch");
  // The model value passes through unchanged, "~" included, so the id shown in the picker is the
  // one the agent is given.
  EXPECT_EQ(spec.model_value("openrouter/~x"), "openrouter/~x");
  EXPECT_TRUE(spec.agent_env("/tmp", {})->empty());
  // The priced tools are spelled without an underscore; "web_fetch" is a different name and costs
  // nothing.
  EXPECT_EQ(spec.price_of("web_fetch"), 0.0);
  // These three members must test false: this agent supplies no error explanation, web switch or
  // limits writer of its own.
  EXPECT_FALSE(spec.explain_error);
  EXPECT_FALSE(spec.set_web_switch);
  EXPECT_FALSE(spec.write_limits);
}

// Folder "a" holds an opencode.cmd, so it yields the path under its node_modules; folder "b" has
// no shim and adds nothing. Neither expected path is created here, so the list names places to
// try, not programs known to exist. The profile's path comes last.
TEST(OpenCodeCheck, candidates_follow_the_npm_shims_then_the_profile) {
  const auto root = test_support::scratch_folder("opencode-candidates");
  write_program(root / "a", "opencode.cmd", "");
  fs::create_directories(root / "b");
  test_support::ScopedEnv env{{"PATH", (root / "a").string() + ":" + (root / "b").string()},
                              {"USERPROFILE", "/profile"}};
  EXPECT_EQ(opencode_fixed_candidates(),
            (std::vector<fs::path>{root / "a/node_modules/@opencode/cli/bin/opencode",
                                   "/profile/.opencode/bin/opencode"}));
  // With no profile and no shim on PATH both sources are dry, and the result is an empty list
  // rather than a path built from an empty profile.
  env.set("USERPROFILE", std::nullopt).set("PATH", (root / "b").string());
  EXPECT_TRUE(opencode_fixed_candidates().empty());
}

TEST(OpenCodeCheck, model_lines_become_picker_rows) {
  // When kept is false the line must give no row, and the remaining fields are not looked at.
  struct Case {
    std::string line;
    bool kept;
    std::string name, maker, note;
  };
  // The maker is what stands before the first slash, the name what follows:
  // "openrouter/~anthropic/claude" gives "OpenRouter" and "anthropic/claude", with the "~"
  // dropped. A name ending in "-free" earns the note and keeps its ending. The hyphen counts, so
  // "x/free" gets no note while "x/-free" does. An empty maker is accepted, a missing slash is
  // not.
  const std::vector<Case> cases = {
      {"opencode/grok-code-free", true, "grok-code-free", "OpenCode", "Free"},
      {"  openrouter/~anthropic/claude ", true, "anthropic/claude", "OpenRouter", ""},
      {"anthropic/claude-sonnet", true, "claude-sonnet", "anthropic", ""},
      {"/lonely", true, "lonely", "", ""},
      {"x/-free", true, "-free", "x", "Free"},
      {"x/free", true, "free", "x", ""},
      {"x/a-fr", true, "a-fr", "x", ""},
      {"no slash here", false, "", "", ""},
  };
  for (const Case& item : cases) {
    std::optional<AgentModel> model = opencode_model_label(item.line);
    ASSERT_EQ(model.has_value(), item.kept) << item.line;
    // A rejected line has no model to look into, so the checks below would dereference an empty
    // optional.
    if (!model) continue;
    // The id is the trimmed line itself, so it keeps the "~" and the maker's prefix that the shown
    // name loses.
    EXPECT_EQ(model->id, json::utf8::trim_white_space(item.line)) << item.line;
    EXPECT_EQ(model->name, item.name) << item.line;
    EXPECT_EQ(model->maker, item.maker) << item.line;
    EXPECT_EQ(model->note, item.note) << item.line;
    EXPECT_TRUE(model->images);
    EXPECT_FALSE(model->window);
  }
  // Four rows: the default one, then "a/b", "c/d" and "a/b" again. "none" has no slash and is
  // dropped, the carriage return does not reach the id, and a repeated model is neither merged nor
  // moved.
  const auto models = opencode_models("a/b\r\nnone\nc/d\na/b");
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0].id, "");
  EXPECT_EQ(models[0].name, "Default");
  EXPECT_EQ(models[0].note, "OpenCode's own choice");
  EXPECT_EQ(models[1].id, "a/b");
  EXPECT_EQ(models[3].id, "a/b");
  // Empty output still leaves the default row, so the picker has something to offer.
  EXPECT_EQ(opencode_models("").size(), 1u);
}

TEST(OpenCodeConfig, server_names_come_from_the_printed_configuration_object) {
  // The harness's own "corvella" entry is left out of the names, since the caller switches off
  // what is returned. An entry whose value isn't an object, such as "odd":3, is passed over
  // without losing its neighbours, and a top-level array yields no names even with servers inside
  // it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // What the published 1.x prints: one object, each server under "mcp".
      {R"({"$schema":"https://opencode.ai/config.json","mcp":{"files":{"type":"local",
          "command":["node","f.js"],"enabled":true},"corvella":{},"web":{"type":"remote"}},
          "agent":{"build":{}},"username":"u"})",
       {"files", "web"}},
      // A version 2 program's servers under "mcp.servers".
      {R"({"mcp":{"servers":{"files":{},"files2":{}}}})", {"files", "files2"}},
      {R"({"mcp":{"odd":3,"ok":{}}})", {"ok"}},
      {R"([{"info":{"mcp":{"servers":{"files":{}}}}}])", {}},
      {R"({"agent":{}})", {}},
  };
  for (const auto& [text, names] : cases) {
    EXPECT_EQ(opencode_mcp_server_names(json::Value::parse(text)), names) << text;
  }
}

TEST(OpenCodeExport, the_stored_turn_is_the_text_after_the_last_user_message) {
  // As 1.2.27 exports a session: each step of a turn an assistant message of its own.
  const std::string exported = R"(
{"info":{"id":"ses_1"},"messages":[
 {"info":{"role":"user"},"parts":[{"type":"text","text":"Turn1"}]},
 {"info":{"role":"assistant"},"parts":[{"type":"text","text":"Answer 1."}]},
 {"info":{"role":"user"},"parts":[{"type":"text","text":"Turn2"}]},
 {"info":{"role":"assistant"},"parts":[{"type":"step-start"},{"type":"reasoning","text":"Hm."},
   {"type":"text","text":"  Let me look."},{"type":"tool","tool":"glob"}]},
 {"info":{"role":"assistant"},"parts":[{"type":"text","text":"hidden","ignored":true},
   {"type":"text","text":"Found it."}]}]})";
  // The parts are joined with nothing between them and nothing trimmed: "Hm." + "  Let me look." +
  // "Found it.". Reasoning counts as text, the part marked ignored does not, and the step and tool
  // parts add nothing. "Answer 1." lies before the last user message and stays out.
  EXPECT_EQ(opencode_stored_turn_text(exported), "Hm.  Let me look.Found it.");
  // A readable export with no answer gives an empty string, which is distinct from the empty
  // optional that unreadable input gives below.
  EXPECT_EQ(opencode_stored_turn_text(R"({"messages":[{"info":{"role":"user"},"parts":[]}]})"), "");
  // A text cut by UTF-16 units, and a raw byte of another encoding, read as U+FFFD.
  EXPECT_EQ(opencode_stored_turn_text(
                "{\"messages\":[{\"info\":{\"role\":\"assistant\"},\"parts\":[{\"type\":\"text\","
                "\"text\":\"cut \\ud83d, raw \xff.\"}]}]}"),
            "cut \xEF\xBF\xBD, raw \xEF\xBF\xBD.");
  // No output, a plain error line, messages that are not an array, and JSON cut short must each
  // come back as no value, so that a caller can tell failure from a silent turn.
  for (const std::string_view unreadable :
       {"", "Error: Session not found", R"({"messages":3})", R"({"messages":[)"}) {
    EXPECT_FALSE(opencode_stored_turn_text(unreadable)) << unreadable;
  }
}

TEST(OpenCodeExport, a_turn_that_named_its_messages_takes_theirs_wherever_they_are_stored) {
  // As 1.14.34 exports a session whose second message was stopped after its prompt: its answer
  // goes on and is stored after the third's user message.
  const std::string exported = R"(
{"messages":[
 {"info":{"id":"msg_1","role":"user"},"parts":[{"type":"text","text":"Turn2"}]},
 {"info":{"id":"msg_2","role":"user"},"parts":[{"type":"text","text":"Turn3"}]},
 {"info":{"id":"msg_3","role":"assistant"},"parts":[{"type":"text","text":"Answer two."}]},
 {"info":{"id":"msg_4","role":"assistant"},"parts":[{"type":"text","text":"Answer three."}]},
 {"info":{"id":"msg_5","role":"assistant"},"parts":[{"type":"text","text":" And more."}]}]})";
  // Without ids the rule is position alone, so everything after msg_2 is taken, including msg_3,
  // which answers the earlier prompt.
  EXPECT_EQ(opencode_stored_turn_text(exported), "Answer two.Answer three. And more.");
  // With ids the position no longer matters: msg_3 is skipped although it too follows the last
  // user message.
  EXPECT_EQ(opencode_stored_turn_text(exported, {"msg_4", "msg_5"}), "Answer three. And more.");
  // Ids that match nothing give an empty text; there is no falling back to the position rule.
  EXPECT_EQ(opencode_stored_turn_text(exported, {"msg_9"}), "");
}

TEST(OpenCodeConfig, the_version_found_chooses_the_documents_form) {
  // The leading number decides, after an optional "v". Text without a number, or no text, takes
  // the version 1 form. "12.1" below is read as twelve, so comparing just the first digit would
  // choose wrongly.
  for (const char* version : {"1.19.5", "0.15.2", "", "x", "v1.2"})
    EXPECT_FALSE(opencode_reads_version_2(version)) << version;
  for (const char* version : {"2.0.0", "v2", "12.1"})
    EXPECT_TRUE(opencode_reads_version_2(version)) << version;
}

TEST(OpenCodeConfig, the_document_with_the_web_off_and_on) {
  // Version 1, as the published 1.x reads it (it refuses the version 2 form).
  const json::Value first =
      opencode_config_document({"files", "web", "files"}, "", false, "1.19.5");
  // The exact text is compared, so key order counts as well as content. "files" was given twice
  // and appears once. Version 1 switches a server off with "enabled":false and holds the
  // permissions in one object, with the general denial ahead of the exception for the harness's
  // own tools.
  EXPECT_EQ(json::write(first),
            R"({"$schema":"https://opencode.ai/config.json","default_agent":"corvella",)"
            R"("mcp":{"files":{"enabled":false},"web":{"enabled":false}},)"
            R"("agent":{"corvella":{"mode":"primary","description":"Corvella's agent",)"
            R"("prompt":"","permission":{"*":"deny","corvella_*":"allow"}}}})");
  // Turning the web on adds two allowances to the same denial; the prompt goes in unchanged.
  const json::Value first_on = opencode_config_document({}, "Be brief.", true, "1.19.5");
  EXPECT_EQ(first_on["agent"]["corvella"]["permission"],
            json::Value::parse(
                R"({"*":"deny","corvella_*":"allow","webfetch":"allow","websearch":"allow"})"));
  EXPECT_EQ(first_on["agent"]["corvella"]["prompt"], "Be brief.");
  // With no servers to switch off, "mcp" is still written, as an empty object.
  EXPECT_EQ(first_on["mcp"], json::Value::object());

  const json::Value off = opencode_config_document({"files", "web", "files"}, "", false, "2.0.0");
  // The same input in version 2 form: servers sit one level deeper and are marked "disabled":true,
  // "agent" becomes "agents", "prompt" becomes "system", and the permissions become a list of
  // rules.
  EXPECT_EQ(json::write(off),
            R"({"$schema":"https://opencode.ai/config.json","default_agent":"corvella",)"
            R"("mcp":{"servers":{"files":{"disabled":true},"web":{"disabled":true}}},)"
            R"("agents":{"corvella":{"mode":"primary","description":"Corvella's agent",)"
            R"("system":"","permissions":[{"action":"*","resource":"*","effect":"deny"},)"
            R"({"action":"corvella_*","resource":"*","effect":"allow"}]}}})");
  const json::Value on = opencode_config_document({}, "Be brief.", true, "2.0.0");
  const json::Value& rules = on["agents"]["corvella"]["permissions"];
  // Two base rules, the denial and the exception, then the two for the web at indexes 2 and 3.
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[2]["action"], "webfetch");
  EXPECT_EQ(rules[3]["action"], "websearch");
  EXPECT_EQ(on["agents"]["corvella"]["system"], "Be brief.");
  EXPECT_EQ(on["mcp"], json::Value::parse(R"({"servers":{}})"));
}

TEST(OpenCodeConfig, configure_replaces_the_file_with_two_space_indentation) {
  const auto root = test_support::scratch_folder("opencode-configure");
  // The script prints the same configuration whatever its arguments. Of its two servers just
  // "notes" should be switched off, because "corvella" is the harness's own.
  const auto program =
      write_program(root / "bin", "opencode",
                    R"(echo '{"mcp":{"corvella":{},"notes":{"type":"local","enabled":true}}}')");
  const fs::path folder = root / "chat";
  fs::create_directories(folder / ".opencode");
  // An earlier file with other keys: were it merged instead of replaced, "old" and "much" would
  // survive and the comparison at the end would fail.
  std::ofstream(folder / ".opencode/opencode.json") << "{\"old\": true, \"much\": \"longer text\"}";
  AgentProgram found;
  found.path = program;
  found.version = "1.19.5";
  EXPECT_EQ(configure_opencode(found, folder, "Prompt", false), std::nullopt);
  const std::string text = read_text(folder / ".opencode/opencode.json");
  EXPECT_TRUE(text.starts_with("{\n  \"$schema\": ")) << text;
  const json::Value written = json::Value::parse(text);
  EXPECT_EQ(written, opencode_config_document({"notes"}, "Prompt", false, "1.19.5"));
}

TEST(OpenCodeConfig, an_unusable_or_hanging_debug_config_switches_nothing_off) {
  const auto root = test_support::scratch_folder("opencode-debug");
  // The version stays empty, so the expected documents below are built with "" and take the
  // version 1 form.
  AgentProgram found;
  found.path = write_program(root / "bin", "opencode", "echo 'not json'");
  // Output that can't be parsed is not a failure: the call succeeds and the document is written
  // with no servers switched off. The folder "a" is not made beforehand, so configuring has to
  // create it.
  EXPECT_EQ(configure_opencode(found, root / "a", "", true), std::nullopt);
  EXPECT_EQ(json::Value::parse(read_text(root / "a/.opencode/opencode.json")),
            opencode_config_document({}, "", true, ""));

  // exec replaces the shell with the sleep, so ending the child ends the sleep too and leaves no
  // grandchild behind. The 30 s are far beyond the 300 ms allowed, and running out of time is
  // handled like unreadable output.
  found.path = write_program(root / "hang", "opencode", "exec /bin/sleep 30");
  EXPECT_EQ(detail::configure_opencode_within(found, root / "b", "", false,
                                              std::chrono::milliseconds(300)),
            std::nullopt);
  EXPECT_EQ(json::Value::parse(read_text(root / "b/.opencode/opencode.json")),
            opencode_config_document({}, "", false, ""));

  // A chat folder that is a file cannot hold the configuration.
  std::ofstream(root / "file") << "x";
  // The assignment inside the call resets the program to an empty one before it is used. Here an
  // error text does come back, because no folder can be made beneath a regular file.
  const auto failure = configure_opencode(found = AgentProgram{}, root / "file", "", false);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("OpenCode stopped unexpectedly.\nthe chat's folder: "))
      << *failure;
}

// A stand-in "opencode" whose "debug config" names one new server a run ("s1", "s2", ...) and
// notes the folder it ran in, one line a run.
AgentProgram counting_opencode(const fs::path& root) {
  AgentProgram found;
  // The folder is noted before the lines are counted, so the first run prints "s1". The notes live
  // outside the program's folder and are only appended to, so the count goes on when the program
  // is written again. The last substitution is unquoted, which drops the padding some wc programs
  // print before the number.
  found.path = write_program(root / "bin", "opencode",
                             "runs=\"" + (root / "runs").string() +
                                 "\"\n"
                                 "pwd >> \"$runs\"\n"
                                 "printf '{\"mcp\":{\"s%s\":{\"type\":\"local\"}}}' "
                                 "$(wc -l < \"$runs\")");
  found.version = "1.19.5";
  return found;
}

// Returns the keys under "mcp" in the chat's written file without looking at their values. It
// relies on the version 1 layout, which is why counting_opencode sets a version below 2; in the
// other form the one key would be "servers".
std::vector<std::string> switched_off(const fs::path& chat) {
  const json::Value written = json::Value::parse(read_text(chat / ".opencode/opencode.json"));
  std::vector<std::string> names;
  for (auto server = written["mcp"].begin(); server != written["mcp"].end(); ++server)
    names.push_back(server.key());
  return names;
}

// Each run writes one line, so the newlines are the number of runs. The file must exist, meaning
// at least one run has happened.
std::size_t run_count(const fs::path& root) {
  const std::string runs = read_text(root / "runs");
  return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
}

TEST(OpenCodeConfig, debug_config_runs_again_only_when_what_it_reads_changes) {
  const auto root = test_support::scratch_folder("opencode-remembered");
  const fs::path home = root / "home";
  const fs::path config = home / ".config/opencode";
  fs::create_directories(config);
  // The places a configuration may come from are moved into the scratch folder or unset. Otherwise
  // the settings of whoever runs the tests could change the answers or the run count.
  test_support::ScopedEnv env{{"HOME", home.string()},
                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                              {"APPDATA", std::nullopt},
                              {"OPENCODE_CONFIG", std::nullopt},
                              {"OPENCODE_CONFIG_DIR", std::nullopt},
                              {"OPENCODE_CONFIG_CONTENT", std::nullopt}};
  // Clears answers that earlier tests in the same process may have left.
  detail::forget_remembered_servers();
  AgentProgram found = counting_opencode(root);
  fs::create_directories(root / "work/chats");
  int chats = 0;
  // Makes a new chat folder and configures it. It captures the program by reference, so the case
  // that replaces it is seen by later calls.
  auto next_chat = [&] {
    const fs::path chat = root / "work/chats" / ("c" + std::to_string(++chats));
    fs::create_directories(chat);
    EXPECT_EQ(configure_opencode(found, chat, "Prompt", false), std::nullopt);
    return chat;
  };

  // The first chat asks; a new chat with nothing changed is answered from memory, and the
  // chat's folder (the add-in's own file in it) counts for nothing.
  const fs::path first = next_chat();
  EXPECT_EQ(switched_off(first), std::vector<std::string>{"s1"});
  // canonical resolves links in the scratch path, as the folder the script prints may be the
  // resolved one. Comparing the whole file also shows that there was a single run, in the chat's
  // own folder.
  EXPECT_EQ(read_text(root / "runs"), fs::canonical(first).string() + "\n");
  EXPECT_EQ(switched_off(next_chat()), std::vector<std::string>{"s1"});
  // Turning the web on changes the document but not the server question, so the remembered answer
  // still serves.
  EXPECT_EQ(configure_opencode(found, first, "Prompt", true), std::nullopt);
  EXPECT_EQ(switched_off(first), std::vector<std::string>{"s1"});
  EXPECT_EQ(run_count(root), 1u);

  // One change to something the answer depends on, with the words that label it when a check
  // fails.
  struct Case {
    const char* change;
    std::function<void()> make;
  };
  // The cases build on each other and their order matters: files and variables stay in place for
  // the next one, and "that file edited" counts only because the case before it made the
  // configuration refer to that file. The last case writes the same script to the same path, so
  // neither its path nor its text gives the replacement away.
  const std::vector<Case> cases = {
      {"a server added to the user's configuration",
       [&] { std::ofstream(config / "opencode.json") << R"({"mcp":{"mine":{}}})"; }},
      {"the user's configuration edited",
       [&] { std::ofstream(config / "opencode.json") << R"({"mcp":{"mine":{},"more":{}}})"; }},
      {"the user's configuration taking a value from a file",
       [&] {
         // The "~" in the reference stands for HOME, which is the scratch home, so this is the
         // file it names. The next case edits just this file and leaves opencode.json as it was.
         std::ofstream(home / "servers.json") << R"({"mine":{}})";
         std::ofstream(config / "opencode.json")
             << R"({"mcp":{"mine":{"headers":"{file:~/servers.json}"}}})";
       }},
      {"that file edited",
       [&] { std::ofstream(home / "servers.json") << R"({"mine":{},"theirs":{}})"; }},
      {"a plugin added to the user's configuration folder",
       [&] {
         fs::create_directories(config / "plugins");
         std::ofstream(config / "plugins/servers.js") << "export default {}";
       }},
      {"a project file above the chat's folder",
       [&] { std::ofstream(root / "work/opencode.jsonc") << "{}"; }},
      {"a .opencode folder above the chat's folder",
       [&] { fs::create_directories(root / "work/.opencode/agents"); }},
      {"the global .opencode folder", [&] { fs::create_directories(home / ".opencode"); }},
      {"configuration given in a variable",
       [&] { env.set("OPENCODE_CONFIG_CONTENT", R"({"mcp":{"inline":{}}})"); }},
      {"a configuration file named by a variable",
       [&] {
         std::ofstream(root / "custom.json") << "{}";
         env.set("OPENCODE_CONFIG", (root / "custom.json").string());
       }},
      {"a sign-in",
       [&] {
         fs::create_directories(home / ".local/share/opencode");
         std::ofstream(home / ".local/share/opencode/auth.json") << "{}";
       }},
      {"the program replaced", [&] { found = counting_opencode(root); }},
  };
  // Starts at 1 for the first chat's run. Each case adds one, so the first change expects "s2" and
  // the twelfth "s13".
  std::size_t runs = 1;
  for (const Case& change : cases) {
    SCOPED_TRACE(change.change);
    change.make();
    const std::string expected = "s" + std::to_string(++runs);
    EXPECT_EQ(switched_off(next_chat()), std::vector<std::string>{expected});
    // A second chat after the same change must get the same answer from memory, which the run
    // count below confirms.
    EXPECT_EQ(switched_off(next_chat()), std::vector<std::string>{expected});
    EXPECT_EQ(run_count(root), runs);
  }

  // The answer kept in the add-in's data folder outlives the process.
  env.set("APPDATA", (root / "appdata").string());
  // The new data folder costs one more run, "s14", and that answer is the one stored in the file.
  EXPECT_EQ(switched_off(next_chat()), std::vector<std::string>{"s" + std::to_string(++runs)});
  const fs::path kept = root / "appdata/Corvella/opencode-servers.json";
  // The comparison is exact, so a permission bit for the group or others would fail it.
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Dropping the in-process memory imitates a restart. The next chat must then get the same "s14"
  // from the file, with the run count unchanged.
  detail::forget_remembered_servers();
  EXPECT_EQ(switched_off(next_chat()), std::vector<std::string>{"s" + std::to_string(runs)});
  EXPECT_EQ(run_count(root), runs);
  // Leaves no remembered answer for tests that run later in this process.
  detail::forget_remembered_servers();
}

TEST(OpenCodeCheck, find_reads_the_version_and_models_and_bounds_a_hanging_run) {
  const auto root = test_support::scratch_folder("opencode-find");
  // The script uses shell built-ins alone, since PATH below holds nothing but its folder.
  write_program(root / "bin", "opencode",
                "case \"$1\" in --version) echo 'opencode v1.2.0';; "
                "models) printf 'opencode/big-pickle\\nopencode/grok-free\\nbad line\\n';; esac");
  test_support::ScopedEnv env{{"PATH", (root / "bin").string()}, {"USERPROFILE", std::nullopt}};
  auto found = find_opencode();
  ASSERT_TRUE(found) << found.error();
  // The word "opencode" and the "v" in front of the number are stripped from the printed line.
  EXPECT_EQ(found->version, "1.2.0");
  // The status counts the two real models, while the list has three rows because the default one
  // comes first. "bad line" has no slash and is in neither count.
  EXPECT_EQ(found->status, "Found OpenCode 1.2.0, with 2 models.");
  ASSERT_EQ(found->models.size(), 3u);
  EXPECT_EQ(found->models[2].note, "Free");

  // The sleep is named by its full path because PATH leads only to this folder.
  write_program(root / "hang", "opencode", "exec /bin/sleep 30");
  env.set("PATH", (root / "hang").string());
  auto hung = detail::find_opencode_within(std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().starts_with("OpenCode stopped unexpectedly.\n")) << hung.error();

  // This folder does not exist and no profile is set, so there is no candidate left and the error
  // is the text for a missing program.
  env.set("PATH", (root / "none").string());
  EXPECT_EQ(find_opencode().error(), opencode_missing_text());
}

TEST(OpenCodeCheck, models_run_beside_the_chats_and_an_old_program_runs_nothing_more) {
  // The fake prints one more row for an "opencode.json" in the folder it runs in, as OpenCode's
  // project configuration adds providers; each run notes its arguments, folder and entries.
  const auto root = test_support::scratch_folder("opencode-models-folder");
  // A line such as "models | <folder> | 0" records the arguments, the working folder and how many
  // entries it held, hidden ones included.
  write_program(root / "bin", "opencode", R"sh(echo "$* | $(pwd) | $(ls -A | wc -l)" >> "$RUNS"
case "$1" in
  --version) echo "$VERSION" ;;
  models) echo opencode/big-pickle; [ -f opencode.json ] && echo host/extra ;;
esac)sh");
  const auto chats = root / "local" / "Corvella" / "chats";
  std::filesystem::create_directories(chats);
  test_support::ScopedEnv env{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                              {"USERPROFILE", std::nullopt},
                              {"LOCALAPPDATA", (root / "local").string()},
                              {"RUNS", (root / "runs").string()},
                              {"VERSION", "1.19.5"}};
  // Bait in the test's own working folder: a model run started there would also list host/extra,
  // and the status would say 2 models.
  std::ofstream(std::filesystem::current_path() / "opencode.json") << "{}";
  auto found = find_opencode();
  // Removed before the first ASSERT, which returns from the test on failure and would leave the
  // file behind for others.
  std::filesystem::remove(std::filesystem::current_path() / "opencode.json");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->status, "Found OpenCode 1.19.5, with 1 models.");
  const std::string runs = read_text(root / "runs");
  const auto models = runs.find("models | ");
  ASSERT_NE(models, std::string::npos) << runs;
  // Cuts out the one line of the model run, from its arguments up to the newline.
  const std::string line = runs.substr(models, runs.find('\n', models) - models);
  EXPECT_NE(line.find(" | " + chats.string() + "/corvella-check-"), std::string::npos) << line;
  // An entry count of 0 shows the run's folder was empty, so no project configuration could add
  // models.
  EXPECT_TRUE(line.ends_with(" | 0")) << line;
  EXPECT_EQ(runs.find(" | " + std::filesystem::current_path().string() + " | "), std::string::npos)
      << runs;
  EXPECT_TRUE(std::filesystem::is_empty(chats));  // the run's folder is gone

  // Without the chats' folder, a folder of its own under the system's temporary folder.
  std::filesystem::remove(chats);
  // The chats' folder could be removed because the previous run cleaned up after itself; remove
  // refuses a folder that isn't empty.
  ASSERT_TRUE(find_opencode());
  EXPECT_EQ(read_text(root / "runs").find(" | " + std::filesystem::current_path().string() + " | "),
            std::string::npos);

  // Older than the floor: refused with what to do; the model list, asked for beside the version,
  // is left unread and its folder goes.
  std::filesystem::remove(root / "runs");
  env.set("VERSION", "1.0.0");
  const auto old = find_opencode();
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error(),
            "OpenCode 1.0.0 is too old for Corvella: update it with opencode upgrade.");
  // Just the version's run is looked for. The model list starts beside it, so whether it left a
  // line by now depends on timing.
  EXPECT_NE(read_text(root / "runs").find("--version"), std::string::npos);
}

// The model list is asked for beside the version, not after it: the fake's "--version" answers
// only once "models" has started (it gives up after 5 s and prints no version).
TEST(OpenCodeCheck, the_model_list_runs_beside_the_version) {
  const auto root = test_support::scratch_folder("opencode-check-beside");
  // Both runs append their first argument to one shared file, which is how the version's run
  // learns that the other has begun. Run one after the other, the version would print "models
  // never started", and the checks below would fail. PATH includes the system folders because the
  // script needs seq, grep and sleep.
  write_program(root / "bin", "opencode", R"sh(echo "$1" >> "$RUNS"
case "$1" in
  --version)
    for _ in $(seq 100); do grep -q '^models' "$RUNS" && break; sleep 0.05; done
    grep -q '^models' "$RUNS" && echo 1.19.5 || echo "models never started" ;;
  models) echo opencode/big-pickle ;;
esac)sh");
  test_support::ScopedEnv env{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                              {"USERPROFILE", std::nullopt},
                              {"LOCALAPPDATA", (root / "local").string()},
                              {"RUNS", (root / "runs").string()}};
  const auto found = find_opencode();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->status, "Found OpenCode 1.19.5, with 1 models.");
}

}  // namespace
}  // namespace corvella::agent::harness::opencode
