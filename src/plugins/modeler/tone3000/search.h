// Searches and listings of the model service: tones by query and filters,
// the user's own tones, the models of one tone, and the taxonomy lists that
// fill the editor's filters. Each call builds its request settings afresh,
// blocks its (worker) thread until every request is done, and keeps nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"
#include "plugins/modeler/tone3000/replies.h"

namespace orvane::modeler::tone3000 {

struct SearchFilters {
  std::vector<std::string> tags;
  std::vector<std::string> makes;
  std::vector<std::string> creators;
};

struct SearchJobInput {
  std::string query;
  SearchFilters filters{};
  std::optional<std::string> gear{};  // NAM searches only
  uint32_t page = 1;
  bool mine = false;  // list the user's own tones instead
};

struct ModelsJobInput {
  std::string id;
  AssetKind kind = AssetKind::Nam;
};

inline constexpr uint32_t kSearchPageSize = 20;
inline constexpr uint32_t kModelsPageSize = 25;

// The address with the first "://<api host>/" swapped for the web host's
// form, or else the other way round; none when it holds neither.
std::optional<std::string> alternate_host_url(std::string_view url);

// GETs primary, then each fallback in order until one answers; the failure
// text gathers every failure ("; fallback '<url>' also failed: <failure>").
// The answers are JSON: each body is capped at kJsonReplyCap.
Result<std::vector<uint8_t>> get_with_fallbacks(std::string_view primary, const std::vector<std::string>& fallbacks,
                                                const std::optional<std::string>& credential);

// The NAM search's hint about the "/names/" path of older settings.
std::string add_search_hint(AssetKind kind, std::string failure);

Result<ResultPage> search_tones(AssetKind kind, std::string_view query, uint32_t page,
                                const std::optional<std::string>& gear, const SearchFilters& filters);
Result<ResultPage> list_created_tones(AssetKind kind, std::string_view query, uint32_t page);
// Never fails: an empty list stands for nothing found or nothing reachable.
std::vector<ToneModel> list_tone_models(const ModelsJobInput& input);
Result<std::vector<TaxonomyEntry>> fetch_taxonomy(TaxonomyKind kind, uint32_t page_size,
                                                  const std::optional<std::string>& query);
Result<Taxonomies> load_taxonomies();

// The editor's jobs, each run as a job of the editor's pool.
Result<ResultPage> nam_search_job(SearchJobInput input);
Result<ResultPage> ir_search_job(SearchJobInput input);  // gear is not used
std::vector<ToneModel> models_job(ModelsJobInput input);
Result<std::vector<TaxonomyEntry>> creator_search_job(std::string query);
Result<Taxonomies> filter_lists_job();

}  // namespace orvane::modeler::tone3000
