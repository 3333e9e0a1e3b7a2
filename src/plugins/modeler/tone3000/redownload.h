// Fetching again, at state restore, a model or impulse response whose saved
// file is missing but whose state names it on the model service.
//
// Only references to the service itself are fetched: a service id, or an
// https address on one of the service's origins. Anything else (another
// host, plain http) would have a project file send the user's credential,
// or make requests, wherever it points; its load error stays instead.
//
// One re-download per (kind, reference) runs at a time in the process. Each
// runs as a job of the modeler's re-download pool (job_pools.h): clap_entry's
// deinit cancels its transfer and joins it. The worker holds the shared state, so it may finish
// after the instance is destroyed; the host is not reached then (the
// instance's notifier is detached).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/tone3000/replies.h"

namespace orvane::modeler::tone3000 {

// A service id (no "http://" or "https://" prefix), or an https address the
// credential may go to.
bool redownload_allowed(std::string_view reference);

// Registers (kind, reference) and starts its worker. Does nothing while the
// same asset is in flight. A refused thread start drops the registration and
// sets status_text. Returns whether a worker was started.
bool start_redownload(const std::shared_ptr<ModelerShared>& shared, AssetKind kind, std::string reference,
                      std::optional<std::string> display_name, std::optional<std::string> picture_path,
                      std::optional<std::string> tone3000_name);

// The restore step after a saved model or IR failed to load: with an allowed
// service reference, the notice goes to status_text and a re-download
// starts; otherwise the load error stays.
void redownload_missing_asset(ModelerShared& shared, AssetKind kind, const std::string& path,
                              const std::optional<std::string>& tone3000_ref,
                              const std::optional<std::string>& display_name,
                              const std::optional<std::string>& picture_path,
                              const std::optional<std::string>& tone3000_name);

// Whether a re-download of the asset is registered now.
bool redownload_in_flight(AssetKind kind, std::string_view reference);

}  // namespace orvane::modeler::tone3000
