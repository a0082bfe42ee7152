// Graph requests and file fetches against the identity stand-in and its download host.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/account/microsoft/graph.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/tokens.h"
#include "identity_peer.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "system/credentials.h"

namespace corvella::agent::microsoft {
namespace {

using microsoft_test::IdentityServer;
using microsoft_test::run;

constexpr std::uint64_t mebibyte = 1'048'576;

class MicrosoftGraph : public testing::Test {
 protected:
  MicrosoftGraph()
      : env_{{"CORVELLA_MS_AUTHORITY", server_.authority()},
             {"CORVELLA_GRAPH_URL", server_.origin()}},
        folder_(test_support::scratch_folder("microsoft-downloads") / std::to_string(++serial_)) {
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    reset_microsoft_state();
  }
  ~MicrosoftGraph() override { corvella_system::set_process_credential_store(nullptr); }

  // Signs in as if a sign-in had just finished: the account saved, the access token in use.
  std::string sign_in() {
    const auto granted = json::Value::parse(
        microsoft_test::fetch("POST", server_.origin() + "/stand-in/grant").body);
    const Account account{"Ada", "ada@example.com", true, granted["refresh_token"]};
    EXPECT_TRUE(save_microsoft_account(account));
    auto state = lock_microsoft_state();
    state->account_loaded = true;
    state->account = account;
    state->access = AccessToken{granted["access_token"],
                                std::chrono::steady_clock::now() + std::chrono::hours(1)};
    return granted["access_token"];
  }

  // A file the stand-in serves: `size` bytes, with or without a Content-Length.
  void serve(const std::string& id, std::uint64_t size, bool chunked = false) {
    server_.script({{"files", {{id, {{"size", size}, {"chunked", chunked}}}}}});
  }

  static DriveItem item(std::string id, std::uint64_t size) {
    DriveItem item;
    item.drive = "drive-1";
    item.id = std::move(id);
    item.name = "Q3: budget?.pptx";
    item.size = size;
    return item;
  }

  json::Value requests_on(std::string_view server) {
    json::Value taken = json::Value::array();
    for (const auto& request : server_.requests())
      if (request["server"] == server &&
          !request["path"].get<std::string>().starts_with("/stand-in"))
        taken.push_back(request);
    return taken;
  }

  // Files in the item's folder other than the fetched one: temporary files left behind.
  std::vector<std::string> folder_names(const std::string& id) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / id, ignored))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline int serial_ = 0;
  IdentityServer server_;
  test_support::ScopedEnv env_;
  std::filesystem::path folder_;
};

TEST_F(MicrosoftGraph, a_link_off_the_graph_base_is_sent_nowhere) {
  const std::string token = sign_in();
  const std::string links[] = {
      "http://127.0.0.1:1/v1.0/me/drive/root/delta",
      server_.origin() + "/v2.0/me/drive",
      server_.origin() + "/v1.0",
      "https://graph.example/v1.0/me",
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    auto answer = run(graph_get(token, link));
    ASSERT_TRUE(std::holds_alternative<GraphExpired>(answer));
    EXPECT_EQ(std::get<GraphExpired>(answer).address, std::nullopt);
  }
  EXPECT_TRUE(requests_on("identity").empty());
}

TEST_F(MicrosoftGraph, graph_answers_carry_the_token_and_are_checked) {
  const std::string token = sign_in();
  auto missing = run(graph_get(token, server_.origin() + "/v1.0/nothing/here"));
  EXPECT_EQ(std::get<GraphFailed>(missing).message, "That file isn't there any more.");
  auto refused = run(graph_get("not-a-token", server_.origin() + "/v1.0/drives/d/items/i/content"));
  EXPECT_TRUE(std::holds_alternative<GraphRefused>(refused));
  const auto taken = requests_on("identity");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]["authorization"], "Bearer " + token);
}

TEST_F(MicrosoftGraph,
       a_file_of_exactly_fifty_mebibytes_is_fetched_without_the_token_leaving_graph) {
  const std::string token = sign_in();
  serve("ITEM!1", 50 * mebibyte);
  auto answer = run(download_drive_item(token, item("ITEM!1", 50 * mebibyte), folder_));
  ASSERT_TRUE(std::holds_alternative<DownloadSaved>(answer))
      << std::get<GraphFailed>(answer).message;
  const auto path = std::get<DownloadSaved>(answer).path;
  EXPECT_EQ(path, folder_ / "ITEM!1" / "Q3_ budget_.pptx");
  EXPECT_EQ(std::filesystem::file_size(path), 50 * mebibyte);
  EXPECT_EQ(folder_names("ITEM!1"), std::vector<std::string>{"Q3_ budget_.pptx"});

  const auto graph = requests_on("identity");
  const auto download = requests_on("content");
  ASSERT_EQ(graph.size(), 1u);
  ASSERT_EQ(download.size(), 1u);
  EXPECT_EQ(graph[0]["path"], "/v1.0/drives/drive-1/items/ITEM!1/content");
  EXPECT_EQ(graph[0]["authorization"], "Bearer " + token);
  EXPECT_TRUE(download[0]["authorization"].is_null());
}

TEST_F(MicrosoftGraph, graph_pages_expiries_and_failures_are_told_apart) {
  const std::string token = sign_in();
  const std::string page = server_.origin() + "/v1.0/me/drive/root/delta";
  struct Case {
    std::string name;
    json::Value answer;
    GraphAnswer expected;
  };
  const Case cases[] = {
      {"page",
       {{"status", 200}, {"body", R"({"value":[]})"}},
       GraphPage{{{"value", json::Value::array()}}}},
      {"gone, go on there",
       {{"status", 410}, {"headers", {{"location", server_.origin() + "/v1.0/next\t?x=1"}}}},
       GraphExpired{server_.origin() + "/v1.0/next\t?x=1"}},
      {"gone, nowhere usable",
       {{"status", 410}, {"headers", {{"location", "http://127.0.0.1/caf\u00e9"}}}},
       GraphExpired{}},
      {"gone", {{"status", 410}}, GraphExpired{}},
      {"not json",
       {{"status", 200}, {"body", "<html>"}},
       GraphFailed{
           "Microsoft 365's answer couldn't be read: error decoding response body for url (" +
           page + ")"}},
      {"throttled",
       {{"status", 429}, {"body", R"({"error":{"message":"Slow down."}})"}},
       GraphFailed{"Microsoft 365 said: Slow down."}},
      {"moved",
       {{"status", 302}, {"headers", {{"location", "https://elsewhere.example/"}}}},
       GraphFailed{"Microsoft 365 answered 302."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script({{"answers", {{"/v1.0/me/drive/root/delta", c.answer}}}});
    auto answer = run(graph_get(token, page));
    ASSERT_EQ(answer.index(), c.expected.index());
    if (auto* got = std::get_if<GraphPage>(&answer)) {
      EXPECT_EQ(got->value, std::get<GraphPage>(c.expected).value);
    } else if (auto* expired = std::get_if<GraphExpired>(&answer)) {
      EXPECT_EQ(*expired, std::get<GraphExpired>(c.expected));
    } else if (auto* failed = std::get_if<GraphFailed>(&answer)) {
      EXPECT_EQ(*failed, std::get<GraphFailed>(c.expected));
    }
  }
}

TEST_F(MicrosoftGraph, a_listed_size_past_the_limit_sends_nothing) {
  const std::string token = sign_in();
  auto answer = run(download_drive_item(token, item("big", 50 * mebibyte + 1), folder_));
  EXPECT_EQ(std::get<GraphFailed>(answer).message,
            "Q3: budget?.pptx is 50.0 MB; files can be at most 50.0 MB.");
  auto larger = run(download_drive_item(token, item("big", 73'400'320), folder_));
  EXPECT_EQ(std::get<GraphFailed>(larger).message,
            "Q3: budget?.pptx is 70.0 MB; files can be at most 50.0 MB.");
  EXPECT_TRUE(requests_on("identity").empty());
}

TEST_F(MicrosoftGraph, a_body_past_the_limit_is_cut_off_and_leaves_no_file) {
  const std::string token = sign_in();
  struct Case {
    std::string name;
    bool chunked;
  };
  for (const Case& c : {Case{"with its length", false}, Case{"without a length", true}}) {
    SCOPED_TRACE(c.name);
    serve("liar", 50 * mebibyte + 1, c.chunked);
    // The listing said 10 bytes; the body says otherwise.
    auto answer = run(download_drive_item(token, item("liar", 10), folder_));
    ASSERT_TRUE(std::holds_alternative<GraphFailed>(answer));
    EXPECT_EQ(std::get<GraphFailed>(answer).message,
              "Q3: budget?.pptx is 50.0 MB; files can be at most 50.0 MB.");
    EXPECT_TRUE(folder_names("liar").empty());
  }
}

TEST_F(MicrosoftGraph, a_second_fetch_replaces_the_first_copy) {
  const std::string token = sign_in();
  serve("same", 10);
  ASSERT_TRUE(std::holds_alternative<DownloadSaved>(
      run(download_drive_item(token, item("same", 10), folder_))));
  serve("same", 3);
  auto again = run(download_drive_item(token, item("same", 3), folder_));
  ASSERT_TRUE(std::holds_alternative<DownloadSaved>(again));
  EXPECT_EQ(std::filesystem::file_size(std::get<DownloadSaved>(again).path), 3u);
  EXPECT_EQ(folder_names("same").size(), 1u);
}

TEST_F(MicrosoftGraph, a_redirect_off_tls_is_not_followed) {
  const std::string token = sign_in();
  server_.script(
      {{"files", {{"away", {{"size", 5}, {"location", "http://downloads.example/f"}}}}}});
  auto answer = run(download_drive_item(token, item("away", 5), folder_));
  EXPECT_EQ(std::get<GraphFailed>(answer).message,
            "Microsoft 365 couldn't be reached: error following redirect for url (" +
                server_.origin() + "/v1.0/drives/drive-1/items/away/content)");
  EXPECT_TRUE(requests_on("content").empty());
}

TEST_F(MicrosoftGraph, a_fetch_renews_a_refused_token_once) {
  sign_in();
  serve("doc", 4);
  server_.script({{"rejectAccess", 1}});
  run(fetch_drive_file(item("doc", 4), folder_));
  auto notices = take_microsoft_notices();
  ASSERT_EQ(notices.size(), 1u);
  const auto& fetched = std::get<FileFetched>(notices[0]);
  EXPECT_EQ(fetched.id, "doc");
  EXPECT_EQ(fetched.outcome, folder_ / "doc" / "Q3_ budget_.pptx");

  server_.script({{"rejectAccess", 2}});
  run(fetch_drive_file(item("doc", 4), folder_));
  notices = take_microsoft_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(std::get<FileFetched>(notices[0]).outcome,
            std::unexpected(std::string(
                "Microsoft 365 refused the sign-in; type @ in the message box to sign in again.")));
}

TEST_F(MicrosoftGraph, a_fetch_without_an_account_says_to_sign_in) {
  run(fetch_drive_file(item("doc", 4), folder_));
  const auto notices = take_microsoft_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(
      std::get<FileFetched>(notices[0]).outcome,
      std::unexpected(std::string("Sign in to Microsoft 365 first: type @ in the message box.")));
}

}  // namespace
}  // namespace corvella::agent::microsoft
