// Downloads of models and impulse responses from the model service into the
// per-user cache, and the editor's jobs that download and load them.
//
// An asset reference is a service id (filled into the kind's download
// template) or a full http(s) address. A JSON reply that points to the file
// is followed, up to three requests in all. Files are written to a temporary
// name in the cache directory and renamed, so a final name never holds half
// a file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/json.h"
#include "common/base/result.h"
#include "common/net/https_get.h"
#include "plugins/modeler/shared_state.h"
#include "plugins/modeler/tone3000/replies.h"

namespace orvane::modeler::tone3000 {

// Requests one download may make while following JSON replies.
inline constexpr uint64_t kDownloadDepth = 3;

// Whether a reference is an address ("http://" or "https://", lower case
// exactly) rather than a service id.
bool is_address_reference(std::string_view reference);

// <cache>/orvane/tone3000, created (with missing parents) when missing.
// <cache>: XDG_CACHE_HOME when absolute, else the home directory (HOME when
// not empty, else the password database's) followed by .cache.
Result<std::filesystem::path> download_cache_dir();

// The reference with every character but ASCII letters, digits, "-" and "_"
// turned into one "_", outer "_" stripped; "asset" when nothing remains.
std::string sanitized_reference(std::string_view reference);
// "tone3000-model-<sanitized>-<ms>.nam" / "tone3000-ir-<sanitized>-<ms>.wav".
std::string cache_file_name(AssetKind kind, std::string_view reference, uint64_t epoch_ms);
// "tone3000-picture-<key>" with every non-alphanumeric character as "_";
// "tone3000-picture" for an empty key.
std::string picture_file_name(std::string_view key);

// The address of the file in a JSON reply: a known address key of the value,
// then its arrays (the kind's platform first), then its "data" or "result".
std::optional<std::string> find_download_url(AssetKind kind, const json::Value& value);
std::optional<std::string> find_download_url_in_list(AssetKind kind, const json::List<json::Value>& elements);
// A NAM model file itself: an object with "version" and a null or object
// "metadata".
bool is_nam_model_json(const json::Value& value);

// The asset's bytes, following JSON replies while depth lasts. Bodies are
// capped at kAssetBodyCap.
Result<std::vector<uint8_t>> fetch_asset_bytes(AssetKind kind, std::string_view address,
                                               const std::optional<std::string>& access_token, uint64_t depth,
                                               const net::CancelFlag* cancel = nullptr);

// Fetches the reference and writes it into the cache; the written path.
Result<std::filesystem::path> download_to_cache(AssetKind kind, std::string_view reference,
                                                const net::CancelFlag* cancel = nullptr);

struct DownloadJob {
  std::string reference;
  std::optional<std::string> display_name;
  std::optional<std::string> picture_path;
  std::optional<std::string> tone3000_name;
  std::shared_ptr<ModelerShared> shared;
};

// Download, then load with the dirty mark; a failed download's text goes
// to status_text (a failed load's text is the loader's).
void download_model_job(DownloadJob job);
void download_ir_job(DownloadJob job);

// The picture's bytes (capped at kJsonBodyCap), with the credential where
// the address allows it.
Result<std::vector<uint8_t>> fetch_picture_job(std::string address);

}  // namespace orvane::modeler::tone3000
