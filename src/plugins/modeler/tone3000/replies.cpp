#include "plugins/modeler/tone3000/replies.h"

#include <algorithm>
#include <initializer_list>

#include "plugins/modeler/tone3000/endpoints.h"

namespace orvane::modeler::tone3000 {

namespace {

using Items = std::vector<const json::Value*>;

const json::Value* array_at(const json::Value* v) { return v != nullptr && v->type == json::Type::Array ? v : nullptr; }

// Where tone lists sit, in the order they are tried.
std::vector<const json::Value*> tone_candidates(const json::Value& reply) {
  const json::Value* data = member(reply, "data");
  return {array_at(&reply),
          array_at(member(reply, "items")),
          array_at(member(reply, "results")),
          array_at(data),
          data ? array_at(member(*data, "items")) : nullptr,
          data ? array_at(member(*data, "results")) : nullptr};
}

// Where taxonomy and model lists sit.
std::vector<const json::Value*> list_candidates(const json::Value& reply) {
  return {array_at(member(reply, "data")), array_at(member(reply, "items")), array_at(member(reply, "results")),
          array_at(&reply)};
}

Items all_items(const json::Value& array) {
  Items items;
  items.reserve(array.array.size());
  for (const json::Value& v : array.array) items.push_back(&v);
  return items;
}

// The first key the object holds, whatever its value.
const json::Value* first_present(const json::Value& item, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const json::Value* v = member(item, key)) return v;
  return nullptr;
}

// The text of a string value that is not empty once trimmed.
std::optional<std::string> trimmed_text(const json::Value* v) {
  if (v == nullptr || v->type != json::Type::String) return std::nullopt;
  std::string t = trim_text(v->string);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> nonempty_text(const json::Value* v) {
  if (v == nullptr || v->type != json::Type::String || v->string.empty()) return std::nullopt;
  return v->string;
}

// A non-negative whole number that fits 64 bits, in its low 32 bits.
std::optional<uint32_t> whole_u32(const json::Value* v) {
  if (v == nullptr || v->type != json::Type::Number || !v->is_integer || !v->integer_fits || v->is_negative)
    return std::nullopt;
  return static_cast<uint32_t>(v->integer_magnitude);
}

std::optional<ToneResult> read_tone(const json::Value& item) {
  const json::Value* id_value = first_present(item, {"id", "slug", "uuid", "name"});
  if (id_value == nullptr) return std::nullopt;
  std::optional<std::string> id_text = json_value_text(*id_value);
  if (!id_text) return std::nullopt;
  ToneResult tone;
  tone.id = trim_text(*id_text);
  if (tone.id.empty()) return std::nullopt;

  const json::Value* name = first_present(item, {"name", "title", "display_name"});
  tone.name = name != nullptr && name->type == json::Type::String ? trim_text(name->string) : tone.id;

  const json::Value* user = member(item, "user");
  for (const json::Value* v :
       {user ? member(*user, "username") : nullptr, member(item, "creator"), member(item, "creator_name"),
        member(item, "author"), member(item, "username"), member(item, "user_name")}) {
    if ((tone.creator = trimmed_text(v))) break;
  }

  const json::Value* images = member(item, "images");
  if (images != nullptr && images->type == json::Type::Array && !images->array.empty())
    tone.picture_url = nonempty_text(&images->array.front());
  if (!tone.picture_url && user != nullptr) tone.picture_url = nonempty_text(member(*user, "avatar_url"));
  for (std::string_view key : {"avatar_url", "picture", "image", "thumbnail", "photo", "profile_picture", "cover",
                               "cover_url", "artwork", "artwork_url", "picture_url", "image_url"}) {
    if (tone.picture_url) break;
    tone.picture_url = nonempty_text(member(item, key));
  }
  return tone;
}

std::vector<ToneResult> read_tones(const Items& items) {
  std::vector<ToneResult> out;
  for (const json::Value* item : items) {
    if (std::optional<ToneResult> tone = read_tone(*item)) {
      out.push_back(std::move(*tone));
      if (out.size() == kMaxPageResults) break;
    }
  }
  return out;
}

bool has_suffix_or_query(const std::string& lower, std::string_view extension) {
  const std::string dotted = "." + std::string(extension);
  return lower.ends_with(dotted) || lower.find(dotted + "?") != std::string::npos;
}

}  // namespace

std::string_view debug_name(AssetKind kind) { return kind == AssetKind::Nam ? "Nam" : "Ir"; }
std::string_view format_word(AssetKind kind) { return kind == AssetKind::Nam ? "nam" : "ir"; }

bool equals_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const json::Value* member(const json::Value& value, std::string_view key) {
  if (value.type != json::Type::Object) return nullptr;
  for (auto it = value.object.rbegin(); it != value.object.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

std::vector<ToneResult> read_tone_results(const json::Value& reply) {
  for (const json::Value* candidate : tone_candidates(reply)) {
    if (candidate == nullptr) continue;
    std::vector<ToneResult> tones = read_tones(all_items(*candidate));
    if (!tones.empty()) return tones;
  }
  return {};
}

std::vector<ToneResult> read_created_tone_results(const json::Value& reply, AssetKind kind) {
  for (const json::Value* candidate : tone_candidates(reply)) {
    if (candidate == nullptr) continue;
    Items selected;
    for (const json::Value& item : candidate->array)
      if (matches_asset_format(item, kind)) selected.push_back(&item);
    if (selected.empty()) continue;
    std::vector<ToneResult> tones = read_tones(selected);
    if (!tones.empty()) return tones;
  }
  return {};
}

bool matches_asset_format(const json::Value& item, AssetKind kind) {
  const json::Value* format = member(item, "format");
  if (format == nullptr || format->type != json::Type::String) return true;
  return equals_ascii_case(format->string, format_word(kind));
}

ResultPage read_pagination(const json::Value& reply) {
  ResultPage page;
  page.page = whole_u32(member(reply, "page")).value_or(1);
  page.total_pages = whole_u32(member(reply, "total_pages")).value_or(1);
  page.total = whole_u32(member(reply, "total")).value_or(0);
  return page;
}

std::vector<TaxonomyEntry> read_taxonomy_entries(const json::Value& reply, TaxonomyKind kind) {
  for (const json::Value* candidate : list_candidates(reply)) {
    if (candidate == nullptr) continue;
    std::vector<TaxonomyEntry> out;
    for (const json::Value& item : candidate->array) {
      std::optional<std::string> value = trimmed_text(member(item, kind == TaxonomyKind::Users ? "username" : "name"));
      if (!value) continue;
      TaxonomyEntry entry;
      entry.value = *value;
      std::optional<std::string> display;
      if (kind == TaxonomyKind::Users) display = trimmed_text(member(item, "display_name"));
      entry.label = display ? std::move(*display) : *value;
      const json::Value* count = member(item, "tones_count");
      if (count == nullptr) count = member(item, "models_count");
      entry.count = whole_u32(count).value_or(0);
      out.push_back(std::move(entry));
    }
    if (!out.empty()) return out;
  }
  return {};
}

std::vector<ToneModel> read_tone_models(const json::Value& reply, AssetKind kind) {
  for (const json::Value* candidate : list_candidates(reply)) {
    if (candidate == nullptr) continue;
    std::vector<ToneModel> out;
    for (const json::Value& item : candidate->array) {
      std::optional<std::string> url =
          trimmed_text(first_present(item, {"model_url", "download_url", "downloadUrl", "file_url", "fileUrl", "url"}));
      if (!url) continue;
      const json::Value* platform = member(item, "platform");
      if (platform != nullptr && platform->type == json::Type::String) {
        if (!equals_ascii_case(platform->string, format_word(kind))) continue;
      } else {
        std::string lower = *url;
        for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!has_suffix_or_query(lower, kind == AssetKind::Nam ? "nam" : "wav")) continue;
      }
      std::string name;
      if (const json::Value* n = first_present(item, {"name", "title", "display_name", "id"}))
        if (std::optional<std::string> text = json_value_text(*n)) name = trim_text(*text);
      if (name.empty()) name = "Untitled";
      if (std::any_of(out.begin(), out.end(), [&](const ToneModel& m) { return m.url == *url; })) continue;
      out.push_back({std::move(name), std::move(*url)});
    }
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace orvane::modeler::tone3000
