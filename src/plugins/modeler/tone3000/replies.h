// Lenient readers of the model service's JSON replies. Endpoints differ in
// where they put their list of items and in what they call each field, so
// every field is taken from the first of a fixed list of keys, an item that
// lacks what is required is skipped, and a reply of an unexpected shape gives
// an empty list rather than a failure. Pure functions of the parsed reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/json.h"

namespace orvane::modeler::tone3000 {

enum class AssetKind : uint8_t { Nam = 0, Ir = 1 };

// "Nam" / "Ir" (log fields) and "nam" / "ir" (replies and requests).
std::string_view debug_name(AssetKind kind);
std::string_view format_word(AssetKind kind);

struct ToneModel {
  std::string name;
  std::string url;
};

struct ToneResult {
  std::string id;
  std::string name;
  std::vector<ToneModel> models;  // empty when read; filled by the models job
  std::optional<std::string> creator;
  std::optional<std::string> picture_url;
};

struct ResultPage {
  std::vector<ToneResult> results;
  uint32_t page = 1;
  uint32_t total_pages = 1;
  uint32_t total = 0;
};

enum class TaxonomyKind : uint8_t { Tags = 0, Makes = 1, Users = 2 };

struct TaxonomyEntry {
  std::string label;
  std::string value;
  uint32_t count = 0;
};

struct Taxonomies {
  std::vector<TaxonomyEntry> tags;
  std::vector<TaxonomyEntry> makes;
  std::vector<TaxonomyEntry> users;
};

inline constexpr std::size_t kMaxPageResults = 20;

// The member called key of an object (the last one when repeated, as a map
// keeps it); null for a missing key or a value that is no object.
const json::Value* member(const json::Value& value, std::string_view key);

std::vector<ToneResult> read_tone_results(const json::Value& reply);
std::vector<ToneResult> read_created_tone_results(const json::Value& reply, AssetKind kind);
ResultPage read_pagination(const json::Value& reply);  // results left empty
bool matches_asset_format(const json::Value& item, AssetKind kind);
std::vector<TaxonomyEntry> read_taxonomy_entries(const json::Value& reply, TaxonomyKind kind);
std::vector<ToneModel> read_tone_models(const json::Value& reply, AssetKind kind);

// Whether two texts are equal ignoring the case of ASCII letters.
bool equals_ascii_case(std::string_view a, std::string_view b);

}  // namespace orvane::modeler::tone3000
