#include "plugins/modeler/tone3000/search.h"

#include <algorithm>
#include <tuple>

#include "common/base/json.h"
#include "plugins/modeler/tone3000/endpoints.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

namespace {

std::string host_form(std::string_view host) { return "://" + std::string(host) + "/"; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

Result<json::Value> parse_body(const std::vector<uint8_t>& body, std::string_view what) {
  Result<json::Value> v = parse_json_reply(body);
  if (!v) return make_error("Tone3000 " + std::string(what) + " response is not valid JSON: " + v.error());
  return v;
}

std::vector<std::string> host_fallbacks(const std::string& url) {
  std::vector<std::string> out;
  if (std::optional<std::string> alt = alternate_host_url(url)) out.push_back(std::move(*alt));
  return out;
}

}  // namespace

std::optional<std::string> alternate_host_url(std::string_view url) {
  const std::string api = host_form(kApiHost);
  const std::string web = host_form(kWebHost);
  std::string out(url);
  if (std::size_t at = out.find(api); at != std::string::npos) return out.replace(at, api.size(), web);
  if (std::size_t at = out.find(web); at != std::string::npos) return out.replace(at, web.size(), api);
  return std::nullopt;
}

Result<std::vector<uint8_t>> get_with_fallbacks(std::string_view primary, const std::vector<std::string>& fallbacks,
                                                const std::optional<std::string>& credential) {
  // JSON answers only: a body past their cap is refused as it arrives.
  Result<std::vector<uint8_t>> got = authenticated_get(primary, credential, GetLimits{kJsonReplyCap});
  if (got) return got;
  std::string failure = got.error();
  for (const std::string& fallback : fallbacks) {
    Result<std::vector<uint8_t>> next = authenticated_get(fallback, credential, GetLimits{kJsonReplyCap});
    if (next) return next;
    failure += "; fallback '" + fallback + "' also failed: " + next.error();
  }
  return make_error(std::move(failure));
}

std::string add_search_hint(AssetKind kind, std::string failure) {
  if (kind == AssetKind::Nam && failure.find("/names/") != std::string::npos &&
      failure.find("404") != std::string::npos)
    failure += ". Hint: check TONE3000_NAM_SEARCH_ENDPOINT_TEMPLATE. Did you mean '/api/v1/nams/search'?";
  return failure;
}

Result<ResultPage> search_tones(AssetKind kind, std::string_view query, uint32_t page,
                                const std::optional<std::string>& gear, const SearchFilters& filters) {
  const ServiceEndpoints e = load_service_endpoints();
  const std::string& templ = kind == AssetKind::Nam ? e.nam_search_template : e.ir_search_template;
  std::string url = fill_endpoint_template(templ, e.api_base, percent_encoded(query), page, kSearchPageSize);
  if (gear && !gear->empty()) url += "&gears=" + percent_encoded(*gear);
  if (kind == AssetKind::Nam) {
    append_query_param(url, "format", "nam");
    append_query_param(url, "architecture", "2");
  }
  if (!filters.tags.empty()) append_query_param(url, "tags", joined(filters.tags, "_"));
  if (!filters.makes.empty()) append_query_param(url, "makes", joined(filters.makes, "_"));
  if (!filters.creators.empty()) append_query_param(url, "creators", joined(filters.creators, ","));

  std::vector<std::string> fallbacks;
  if (kind == AssetKind::Nam) {
    if (std::size_t at = url.find("/names/"); at != std::string::npos)
      fallbacks.push_back(std::string(url).replace(at, 7, "/nams/"));
  }
  if (std::optional<std::string> alt = alternate_host_url(url)) fallbacks.push_back(std::move(*alt));
  if (!fallbacks.empty()) {
    std::optional<std::string> alt = alternate_host_url(fallbacks.front());
    if (alt && *alt != url && std::find(fallbacks.begin(), fallbacks.end(), *alt) == fallbacks.end())
      fallbacks.push_back(std::move(*alt));
  }

  Result<std::vector<uint8_t>> body = get_with_fallbacks(url, fallbacks, e.access_token);
  if (!body) return make_error(add_search_hint(kind, body.error()));
  Result<json::Value> reply = parse_body(*body, "search");
  if (!reply) return Error{reply.error()};
  ResultPage result = read_pagination(*reply);
  result.results = read_tone_results(*reply);
  return result;
}

Result<ResultPage> list_created_tones(AssetKind kind, std::string_view query, uint32_t page) {
  const ServiceEndpoints e = load_service_endpoints();
  if (!e.access_token) return make_error("Log in with Tone3000 OAuth to list your tones");
  std::string url =
      fill_endpoint_template(e.created_template, e.api_base, percent_encoded(query), page, kSearchPageSize);
  append_query_param(url, "format", format_word(kind));
  Result<std::vector<uint8_t>> body = get_with_fallbacks(url, host_fallbacks(url), e.access_token);
  if (!body) return Error{body.error()};
  Result<json::Value> reply = parse_body(*body, "created-tones");
  if (!reply) return Error{reply.error()};
  ResultPage result = read_pagination(*reply);
  result.results = read_created_tone_results(*reply, kind);
  return result;
}

std::vector<ToneModel> list_tone_models(const ModelsJobInput& input) {
  const ServiceEndpoints e = load_service_endpoints();
  const std::string& templ = input.kind == AssetKind::Nam ? e.nam_download_template : e.ir_download_template;
  const std::string url = fill_endpoint_template(templ, e.api_base, percent_encoded(input.id), 1, kModelsPageSize);
  std::vector<std::string> addresses;
  if (input.kind == AssetKind::Nam) {
    std::string with_architecture = url;
    append_query_param(with_architecture, "architecture", "2");
    addresses.push_back(std::move(with_architecture));
  }
  addresses.push_back(url);
  for (const std::string& address : addresses) {
    Result<std::vector<uint8_t>> body = authenticated_get(address, e.access_token, GetLimits{kJsonReplyCap});
    if (!body) continue;
    Result<json::Value> reply = parse_json_reply(*body);
    if (!reply) continue;
    std::vector<ToneModel> models = read_tone_models(*reply, input.kind);
    if (!models.empty()) return models;
  }
  return {};
}

Result<std::vector<TaxonomyEntry>> fetch_taxonomy(TaxonomyKind kind, uint32_t page_size,
                                                  const std::optional<std::string>& query) {
  const ServiceEndpoints e = load_service_endpoints();
  std::string url = e.api_base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  static constexpr std::string_view kSegments[] = {"tags", "makes", "users"};
  url += "/api/v1/";
  url += kSegments[static_cast<std::size_t>(kind)];
  url += "?sort=tones&page=1&page_size=" + std::to_string(page_size);
  if (query) {
    const std::string trimmed = trim_text(*query);
    if (!trimmed.empty()) append_query_param(url, "query", trimmed);
  }
  Result<std::vector<uint8_t>> body = get_with_fallbacks(url, host_fallbacks(url), e.access_token);
  if (!body) return Error{body.error()};
  Result<json::Value> reply = parse_body(*body, "taxonomy");
  if (!reply) return Error{reply.error()};
  return read_taxonomy_entries(*reply, kind);
}

Result<Taxonomies> load_taxonomies() {
  Taxonomies t;
  for (auto [kind, size, list] :
       {std::tuple{TaxonomyKind::Tags, 25u, &t.tags}, std::tuple{TaxonomyKind::Makes, 25u, &t.makes},
        std::tuple{TaxonomyKind::Users, 10u, &t.users}}) {
    Result<std::vector<TaxonomyEntry>> got = fetch_taxonomy(kind, size, std::nullopt);
    if (!got) return Error{got.error()};
    *list = std::move(*got);
  }
  return t;
}

Result<ResultPage> nam_search_job(SearchJobInput input) {
  if (input.mine) return list_created_tones(AssetKind::Nam, input.query, input.page);
  return search_tones(AssetKind::Nam, input.query, input.page, input.gear, input.filters);
}

Result<ResultPage> ir_search_job(SearchJobInput input) {
  if (input.mine) return list_created_tones(AssetKind::Ir, input.query, input.page);
  return search_tones(AssetKind::Ir, input.query, input.page, std::nullopt, input.filters);
}

std::vector<ToneModel> models_job(ModelsJobInput input) { return list_tone_models(input); }

Result<std::vector<TaxonomyEntry>> creator_search_job(std::string query) {
  if (!query.empty()) return fetch_taxonomy(TaxonomyKind::Users, 10, query);
  Result<Taxonomies> all = load_taxonomies();
  if (!all) return Error{all.error()};
  return std::move(all->users);
}

Result<Taxonomies> filter_lists_job() { return load_taxonomies(); }

}  // namespace orvane::modeler::tone3000
