// The web tools' sources and what their calls cost.
//
// When the agent's `web_search` or `web_fetch` call finishes, the ACP client asks the chat's
// profile for the sources its output names (the chat shows them under the answer), for the
// call's price, and on the built-in service to take the price off the account's credits:
//
//   Title: Corvella                       {"sources":[{"title":"Corvella",
//   URL: https://example.com/        ->                "url":"https://example.com/"}]}
#pragma once

#include <string>
#include <string_view>

namespace corvella::agent::harness::gantry {

// Compact JSON `{"sources":[{"title":...,"url":...},...]}`; each "URL: " line adds one source
// under the title of the last "Title: " line before it, which it then uses up.
std::string parse_source_list(std::string_view output);

// The gateway's price of one call of `web_search` or `web_fetch` (its keys `web_search_exa`,
// `web_fetch_exa`); 0 for any other tool or when no gateway record is held.
double web_tool_price(std::string_view tool);

// Takes `amount` off the gateway's remaining credits (never below 0) and wakes the pane; nothing
// when the amount is not above 0 or no credits are known.
void spend_credits(double amount);

}  // namespace corvella::agent::harness::gantry
