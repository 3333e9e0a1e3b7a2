#include "plugins/modeler/tone3000/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "common/base/text.h"
#include "common/base/user_dirs.h"
#include "plugins/modeler/tone3000/endpoints.h"
#include "plugins/modeler/tone3000/http.h"

namespace orvane::modeler::tone3000 {

namespace fs = std::filesystem;

namespace {

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The length of the UTF-8 sequence a lead byte starts (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

uint64_t now_epoch_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::string write_failure(const fs::path& path, int error) {
  return "Failed to write downloaded file '" + to_valid_utf8(path.string()) + "': " + os_error_text(error);
}

// Writes bytes to a temporary file beside path and renames it into place: a
// reader never sees a partly written file under the final name. The
// temporary is created exclusively, 0666 less the umask like any download.
Result<void> write_by_rename(const fs::path& path, const std::vector<uint8_t>& bytes) {
  static std::atomic<uint64_t> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = (path.parent_path() /
            (".tone3000-download-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".part"))
               .string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return make_error(write_failure(path, errno));
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return make_error(write_failure(path, error));
  }
  return {};
}

void run_download_job(AssetKind kind, DownloadJob job) {
  Result<fs::path> path = download_to_cache(kind, job.reference);
  if (!path) {
    job.shared->status_text.set(path.error());
    return;
  }
  const std::string text = to_valid_utf8(path->string());
  const auto loader = kind == AssetKind::Nam ? &load_model : &load_ir;
  loader(*job.shared, text, true, std::move(job.display_name), std::move(job.picture_path), std::move(job.reference),
         std::move(job.tone3000_name));
}

}  // namespace

bool is_address_reference(std::string_view reference) {
  return reference.starts_with("http://") || reference.starts_with("https://");
}

Result<fs::path> download_cache_dir() {
  const std::optional<fs::path> cache = user_cache_dir();
  if (!cache) return make_error("Failed to resolve the per-user cache directory for Tone3000 downloads");
  const fs::path dir = *cache / "orvane" / "tone3000";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    const int error = ec ? ec.value() : ENOTDIR;
    return make_error("Failed to create Tone3000 cache directory '" + to_valid_utf8(dir.string()) +
                      "': " + os_error_text(error));
  }
  return dir;
}

std::string sanitized_reference(std::string_view reference) {
  std::string out;
  for (std::size_t i = 0; i < reference.size();) {
    const char c = reference[i];
    if (ascii_alnum(c) || c == '-' || c == '_') {
      out += c;
      ++i;
    } else {
      out += '_';
      i += std::min(sequence_length(static_cast<unsigned char>(c)), reference.size() - i);
    }
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return "asset";
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

std::string cache_file_name(AssetKind kind, std::string_view reference, uint64_t epoch_ms) {
  const std::string_view prefix = kind == AssetKind::Nam ? "tone3000-model" : "tone3000-ir";
  const std::string_view extension = kind == AssetKind::Nam ? "nam" : "wav";
  return std::string(prefix) + "-" + sanitized_reference(reference) + "-" + std::to_string(epoch_ms) + "." +
         std::string(extension);
}

std::string picture_file_name(std::string_view key) {
  if (key.empty()) return "tone3000-picture";
  std::string out = "tone3000-picture-";
  for (char c : key) out += ascii_alnum(c) ? c : '_';
  return out;
}

std::optional<std::string> find_download_url(AssetKind kind, const json::Value& reply) {
  const json::Value* current = &reply;
  while (current != nullptr) {
    for (std::string_view key : {"model_url", "modelUrl", "download_url", "downloadUrl", "file_url", "fileUrl",
                                 "asset_url", "assetUrl", "url"}) {
      const json::Value* v = member(*current, key);
      if (v != nullptr && v->type == json::Type::String && !v->string.empty()) return v->string;
    }
    if (current->type == json::Type::Array)
      if (std::optional<std::string> found = find_download_url_in_list(kind, current->array)) return found;
    for (std::string_view key : {"items", "results", "data"}) {
      const json::Value* v = member(*current, key);
      if (v != nullptr && v->type == json::Type::Array)
        if (std::optional<std::string> found = find_download_url_in_list(kind, v->array)) return found;
    }
    const json::Value* data = member(*current, "data");
    current = data != nullptr ? data : member(*current, "result");
  }
  return std::nullopt;
}

std::optional<std::string> find_download_url_in_list(AssetKind kind, const json::List<json::Value>& elements) {
  for (const json::Value& e : elements) {
    const json::Value* platform = member(e, "platform");
    if (platform == nullptr || platform->type != json::Type::String ||
        !equals_ascii_case(platform->string, format_word(kind)))
      continue;
    if (std::optional<std::string> found = find_download_url(kind, e)) return found;
  }
  for (const json::Value& e : elements)
    if (std::optional<std::string> found = find_download_url(kind, e)) return found;
  return std::nullopt;
}

bool is_nam_model_json(const json::Value& value) {
  if (value.type != json::Type::Object || member(value, "version") == nullptr) return false;
  const json::Value* metadata = member(value, "metadata");
  return metadata != nullptr && (metadata->type == json::Type::Null || metadata->type == json::Type::Object);
}

Result<std::vector<uint8_t>> fetch_asset_bytes(AssetKind kind, std::string_view address,
                                               const std::optional<std::string>& access_token, uint64_t depth,
                                               const net::CancelFlag* cancel) {
  if (depth == 0) return make_error("Tone3000 download redirection depth exceeded");
  Result<std::vector<uint8_t>> body = authenticated_get(address, access_token, GetLimits{kAssetBodyCap, cancel});
  if (!body) return body;
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  const std::size_t first = text.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos || (text[first] != '[' && text[first] != '{')) return body;
  // A body too long for an answer is the file itself when it may be a model
  // (an object, read later by the model reader with its own checks); read as
  // JSON here it would cost many times its size.
  if (body->size() > kJsonReplyCap) {
    if (kind == AssetKind::Nam && text[first] == '{') return body;
    return make_error("Tone3000 returned a reply too large to be an answer (" + std::to_string(body->size()) +
                      " bytes) and not " + std::string(kind == AssetKind::Nam ? "a model" : "an impulse response"));
  }
  Result<json::Value> reply = parse_json_reply(text.substr(first));
  if (!reply) return body;
  if (std::optional<std::string> next = find_download_url(kind, *reply))
    return fetch_asset_bytes(kind, *next, access_token, depth - 1, cancel);
  if (kind == AssetKind::Nam && is_nam_model_json(*reply)) return body;
  return make_error("Tone3000 returned JSON without a downloadable binary URL");
}

Result<fs::path> download_to_cache(AssetKind kind, std::string_view reference, const net::CancelFlag* cancel) {
  const ServiceEndpoints e = load_service_endpoints();
  std::string address;
  if (is_address_reference(reference)) {
    address = reference;
  } else {
    const std::string& templ = kind == AssetKind::Nam ? e.nam_download_template : e.ir_download_template;
    address = fill_endpoint_template(templ, e.api_base, percent_encoded(reference), 1, 25);
  }
  Result<std::vector<uint8_t>> bytes = fetch_asset_bytes(kind, address, e.access_token, kDownloadDepth, cancel);
  if (!bytes) return Error{bytes.error()};
  const std::string name = cache_file_name(kind, reference, now_epoch_ms());
  Result<fs::path> dir = download_cache_dir();
  if (!dir) return dir;
  const fs::path path = *dir / name;
  if (Result<void> written = write_by_rename(path, *bytes); !written) return Error{written.error()};
  return path;
}

void download_model_job(DownloadJob job) { run_download_job(AssetKind::Nam, std::move(job)); }
void download_ir_job(DownloadJob job) { run_download_job(AssetKind::Ir, std::move(job)); }

Result<std::vector<uint8_t>> fetch_picture_job(std::string address) {
  const ServiceEndpoints e = load_service_endpoints();
  return authenticated_get(address, e.access_token);
}

}  // namespace orvane::modeler::tone3000
