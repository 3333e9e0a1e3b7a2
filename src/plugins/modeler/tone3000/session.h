// The stored login to the model service (tone3000_oauth.json in the modeler
// configuration directory) and the access token that requests carry.
#pragma once

#include <optional>
#include <string>

#include "common/base/result.h"

namespace orvane::modeler::tone3000 {

// The token that service requests carry now: the stored one while fresh,
// refreshed when it expires within 30 s, else the legacy token file's; none
// when there is no login.
Result<std::optional<std::string>> resolve_access_token();

}  // namespace orvane::modeler::tone3000
