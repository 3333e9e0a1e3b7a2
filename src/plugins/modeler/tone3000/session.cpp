#include "plugins/modeler/tone3000/session.h"

namespace orvane::modeler::tone3000 {

// Placeholder until the session store lands: no stored login.
Result<std::optional<std::string>> resolve_access_token() { return std::optional<std::string>{}; }

}  // namespace orvane::modeler::tone3000
