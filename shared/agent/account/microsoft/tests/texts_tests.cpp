// The Microsoft side's pure rules: form encoding, token answers and refusals, ID tokens, the
// saved account, Graph answers, file names and sizes, and which addresses may carry a login.
#include <gtest/gtest.h>

#include <string>

#include "agent/account/microsoft/endpoints.h"
#include "agent/account/microsoft/graph.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/sign_in.h"
#include "agent/account/microsoft/tokens.h"
#include "json/base64.h"
#include "scoped_env.h"

namespace corvella::agent::microsoft {
namespace {

TEST(MicrosoftTexts, the_authorization_query_encodes_its_pairs_in_order) {
  const std::string query = authorize_query("id-1", "http://localhost:50123", "st", "ch");
  EXPECT_EQ(query,
            "client_id=id-1&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A50123"
            "&response_mode=query&scope=Files.Read.All+offline_access+openid+profile+User.Read"
            "&state=st&code_challenge=ch&code_challenge_method=S256&prompt=select_account");
  EXPECT_EQ(form_urlencode({{"k~!", "a*b-c._d é"}}), "k%7E%21=a*b-c._d+%C3%A9");
}

TEST(MicrosoftTexts, token_answers_need_an_access_token_and_an_unsigned_lifetime) {
  struct Case {
    std::string text;
    std::string expected;  // "ok" or the start of the error text
  };
  const Case cases[] = {
      {R"( {"access_token":"a","expires_in":3600,"refresh_token":"r","id_token":"i","x":1} )",
       "ok"},
      {R"({"access_token":"a","expires_in":60})", "ok"},
      {R"({"expires_in":60})", "missing field `access_token`"},
      {R"({"access_token":"a"})", "missing field `expires_in`"},
      {R"({"access_token":"a","expires_in":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"access_token":"a","expires_in":1.5})", "invalid type: floating point `1.5`"},
      {R"({"access_token":7,"expires_in":1})", "invalid type: integer `7`"},
      {R"({"access_token":"a","expires_in":1,"refresh_token":2})", "invalid type: integer `2`"},
      {R"({"access_token":"a","expires_in":1} x)", "trailing characters"},
      {"[]", "invalid type: sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tokens = read_tokens(c.text);
    if (c.expected == "ok") {
      ASSERT_TRUE(tokens.has_value()) << tokens.error();
      EXPECT_EQ(tokens->access_token, "a");
    } else {
      ASSERT_FALSE(tokens.has_value());
      EXPECT_TRUE(tokens.error().starts_with(c.expected)) << tokens.error();
    }
  }
  const auto whole = read_tokens(R"({"access_token":"a","expires_in":3600,"refresh_token":"r"})");
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (Tokens{"a", 3600, "r", std::nullopt}));
}

TEST(MicrosoftTexts, refusals_become_sentences_for_the_user) {
  struct Case {
    std::string error;
    std::string description;
    std::string expected;
  };
  const Case cases[] = {
      {"access_denied", "The user declined.", "the sign-in was cancelled."},
      {"access_denied", "AADSTS65001: The user or administrator has not consented.",
       "your organization must let corvella read your files first; ask your IT administrator to "
       "approve it. (AADSTS65001: The user or administrator has not consented.)"},
      {"invalid_grant", "Need admin consent for this app",
       "your organization must let corvella read your files first; ask your IT administrator to "
       "approve it. (Need admin consent for this app)"},
      {"invalid_grant", "  AADSTS70000: bad grant.\r\nTrace ID: 1\nMore",
       "Microsoft said: AADSTS70000: bad grant."},
      {"server_error", "\xE2\x80\x83 spaced \xC2\xA0", "Microsoft said: spaced"},
      {"temporarily_unavailable", "", "Microsoft said no (temporarily_unavailable)."},
      {"", "", "Microsoft said no ()."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(microsoft_refusal_message(c.error, c.description), c.expected);
  }
}

TEST(MicrosoftTexts, an_error_answer_names_its_code_or_its_first_line) {
  struct Case {
    std::string body;
    TokenError expected;
  };
  const Case cases[] = {
      {R"({"error":"invalid_grant","error_description":"AADSTS70000: expired.\nTrace"})",
       {"Microsoft said: AADSTS70000: expired.", true}},
      {R"({"error":"interaction_required","error_description":"AADSTS50076: MFA."})",
       {"Microsoft said: AADSTS50076: MFA.", true}},
      {R"({"error":"invalid_client"})", {"Microsoft said: {\"error\":\"invalid_client\"}", false}},
      {"Bad Gateway\nnginx", {"Microsoft said: Bad Gateway", false}},
      {"", {"Microsoft said no ().", false}},
      {R"({"error":5,"error_description":"x"})", {"Microsoft said: x", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(token_refusal(c.body), c.expected);
  }
}

std::string id_token_with(const std::string& payload) {
  return "e30." + json::encode_base64(payload, json::Base64::url) + ".";
}

TEST(MicrosoftTexts, the_id_token_says_who_signed_in) {
  struct Case {
    std::string token;
    std::optional<Account> expected;
  };
  const std::string personal = "9188040d-6c67-4c5b-b112-36a304b66dad";
  const Case cases[] = {
      {id_token_with(
           R"({"preferred_username":"ada@example.com","email":"e@x","name":"Ada","tid":")" +
           personal + "\"}"),
       Account{"Ada", "ada@example.com", true, "r"}},
      {id_token_with(R"({"email":"e@x","tid":"other"})"), Account{"", "e@x", false, "r"}},
      {id_token_with(R"({"preferred_username":3,"email":"e@x"})"), Account{"", "e@x", false, "r"}},
      {id_token_with("[1]"), Account{"", "", false, "r"}},
      {"no-dot-at-all", std::nullopt},
      {"", std::nullopt},
      {"e30.eyJ9=.", std::nullopt},  // padding is refused
      {id_token_with("{"), std::nullopt},
      {"e30." + json::encode_base64(R"({"name":"N"})", json::Base64::url),
       Account{"N", "", false, "r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(account_from_id_token(c.token, "r"), c.expected);
  }
}

TEST(MicrosoftTexts, the_saved_account_is_compact_json_with_all_four_members) {
  const Account account{"Ada \"L\"", "ada@example.com", true, "rt"};
  EXPECT_EQ(account_json(account),
            R"({"name":"Ada \"L\"","email":"ada@example.com","personal":true,"refresh":"rt"})");
  EXPECT_EQ(read_account_json(account_json(account)), account);
  EXPECT_EQ(read_account_json(R"({"name":"","email":"","personal":false,"refresh":"r","x":1})"),
            (Account{"", "", false, "r"}));
  EXPECT_EQ(read_account_json(R"({"name":"","email":"","refresh":"r"})"), std::nullopt);
  EXPECT_EQ(read_account_json(R"({"name":"","email":"","personal":"yes","refresh":"r"})"),
            std::nullopt);
  EXPECT_EQ(read_account_json("not json"), std::nullopt);
}

TEST(MicrosoftTexts, graph_answers_are_checked_by_status) {
  struct Case {
    std::uint16_t status;
    std::string body;
    GraphCheck expected;
  };
  const Case cases[] = {
      {200, "", std::monostate{}},
      {206, "", std::monostate{}},
      {401, R"({"error":{"message":"x"}})", GraphRefused{}},
      {403, R"({"error":{"code":"accessDenied","message":"Access denied."}})",
       GraphFailed{"Microsoft 365 didn't allow corvella to read this; your organization may need "
                   "to approve it. (Access denied.)"}},
      {403, "",
       GraphFailed{"Microsoft 365 didn't allow corvella to read this; your organization may need "
                   "to approve it. ()"}},
      {404, R"({"error":{"message":"gone"}})", GraphFailed{"That file isn't there any more."}},
      {429, R"({"error":{"message":"Too many requests."}})",
       GraphFailed{"Microsoft 365 said: Too many requests."}},
      {500, "<html>", GraphFailed{"Microsoft 365 answered 500."}},
      {503, R"({"error":{"message":3}})", GraphFailed{"Microsoft 365 answered 503."}},
      {302, "", GraphFailed{"Microsoft 365 answered 302."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(graph_error_message(c.status, c.body), c.expected);
  }
}

TEST(MicrosoftTexts, file_names_are_made_safe_for_a_windows_folder) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"Q3: budget?.pptx", "Q3_ budget_.pptx"},
      {"report. .", "report"},
      {"...", "file"},
      {"", "file"},
      {" . lead.txt", " . lead.txt"},
      {"a\\b/c*d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"tab\there\x7f", "tab_here_"},
      {"c1\xC2\x85.txt", "c1_.txt"},  // U+0085 is a control character
      {"\xE4\xBA\x88\xE7\xAE\x97.xlsx", "\xE4\xBA\x88\xE7\xAE\x97.xlsx"},
      {"D4648F06C91D9D3D!54927", "D4648F06C91D9D3D!54927"},
      {"..", "file"},
      {"bad\xFF.txt", "bad\xEF\xBF\xBD.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_file_name(c.name), c.expected);
  }
}

TEST(MicrosoftTexts, sizes_over_the_limit_are_told_in_mebibytes) {
  EXPECT_EQ(too_large_message("Budget.xlsx", 73'400'320),
            "Budget.xlsx is 70.0 MB; files can be at most 50.0 MB.");
  EXPECT_EQ(too_large_message("a", download_limit + 1),
            "a is 50.0 MB; files can be at most 50.0 MB.");
}

TEST(MicrosoftTexts, access_tokens_are_renewed_two_minutes_early) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(access_expiry(now, 3600), now + std::chrono::seconds(3480));
  EXPECT_EQ(access_expiry(now, 120), now);
  EXPECT_EQ(access_expiry(now, 60), now);
  EXPECT_GT(access_expiry(now, UINT64_MAX), now);
}

TEST(MicrosoftEndpoints, logins_travel_only_over_tls_or_to_this_computer) {
  struct Case {
    std::string address;
    bool secure;
  };
  const Case cases[] = {
      {"https://login.microsoftonline.com/common/oauth2/v2.0", true},
      {"HTTPS://graph.microsoft.com", true},
      {"http://127.0.0.1:8080/common", true},
      {"http://localhost:1", true},
      {"http://[::1]:9/x", true},
      {"http://graph.microsoft.com", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://localhost@evil.example/", false},
      {"http://evil.example/?h=127.0.0.1", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(secure_address(c.address), c.secure);
  }
}

TEST(MicrosoftEndpoints, settings_come_from_the_environment_with_built_in_defaults) {
  test_support::ScopedEnv env{{"CORVELLA_MS_CLIENT_ID", ""},
                              {"CORVELLA_MS_AUTHORITY", std::nullopt},
                              {"CORVELLA_GRAPH_URL", "http://127.0.0.1:9/"}};
  EXPECT_EQ(microsoft_client_id(), builtin_client_id);
  EXPECT_EQ(microsoft_authority(), std::string(default_authority));
  EXPECT_EQ(graph_base(), "http://127.0.0.1:9/v1.0");
  EXPECT_TRUE(in_graph_base("http://127.0.0.1:9/v1.0/me/drive"));
  EXPECT_FALSE(in_graph_base("http://127.0.0.1:9/v1.0"));
  EXPECT_FALSE(in_graph_base("http://127.0.0.1:9/v1.00/x"));
  EXPECT_FALSE(in_graph_base("http://127.0.0.1:10/v1.0/me"));

  env.set("CORVELLA_MS_CLIENT_ID", "my-app");
  env.set("CORVELLA_MS_AUTHORITY", "http://login.example/common");
  EXPECT_EQ(microsoft_client_id(), "my-app");
  EXPECT_EQ(
      microsoft_authority(),
      std::unexpected(std::string("Microsoft 365 is reached only over https, so "
                                  "CORVELLA_MS_AUTHORITY can't be http://login.example/common.")));
}

}  // namespace
}  // namespace corvella::agent::microsoft
