// Finishing the browser login once the loopback listener has the redirect:
// the query is checked against the login stored when it began, the code is
// exchanged for tokens and the tokens are stored in the session file.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvane::modeler::tone3000 {

using QueryPairs = std::map<std::string, std::string>;

// Runs on the login thread. Holds the session lock from loading the session
// to saving the tokens. Any failure leaves the session file as it was and
// gives the text the user sees.
Result<void> complete_oauth_callback_and_save(std::string_view callback);

// Splits a query (without its "?") at "&" into decoded key/value pairs; a
// later key replaces an earlier one; an item without "=" has an empty value.
// Fails when a key or value decodes to bytes that are not UTF-8.
Result<QueryPairs> parse_query_pairs(std::string_view query);

// The failure text of a callback without a usable code: the service's error
// and description when it sent one, with a hint to register the redirect URI
// when the description is about it.
std::string callback_error_text(const QueryPairs& pairs, std::string_view redirect_uri);

}  // namespace orvane::modeler::tone3000
