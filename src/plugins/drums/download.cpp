#include "plugins/drums/download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/base/user_dirs.h"
#include "common/framework/preset_files.h"
#include "common/framework/resource_dir.h"
#include "common/framework/value_text.h"

namespace orvane::drums {

namespace fs = std::filesystem;

namespace {

const CatalogueKit* find_kit(std::string_view kit) {
  const std::string id = ascii_lower(kit);
  for (const CatalogueKit& k : kit_catalogue())
    if (k.id == id) return &k;
  return nullptr;
}

bool offers(const CatalogueKit& k, std::string_view variation) {
  for (std::string_view v : k.variations)
    if (v == variation) return true;
  return false;
}

struct KitFiles {
  std::string xml;
  std::string midimap;
};

std::optional<KitFiles> kit_files(std::string_view kit, std::string_view variation) {
  const std::string id = ascii_lower(kit);
  const std::string v(variation);
  if (id == "radozud" || id == "vuv") {
    if (!offers(*find_kit(id), variation)) return std::nullopt;
    return KitFiles{std::string(id == "vuv" ? "VUVKit_" : "RadozudKit_") + v + ".xml", "Midimap_" + v + ".xml"};
  }
  if (id == "tarnveld") return KitFiles{"TarnveldKit3.xml", "Midimap.xml"};
  if (id == "brennhollow") {
    if (variation == "minimal") return KitFiles{"brennhollow-minimal.xml", "midimap-minimal.xml"};
    return KitFiles{"brennhollow.xml", "midimap.xml"};
  }
  if (id == "daruva") return KitFiles{"DaruvaKit.xml", "midimap.xml"};
  return std::nullopt;
}

std::optional<fs::path> installed_file(std::string_view kit, const std::optional<std::string>& file) {
  if (!file) return std::nullopt;
  const std::optional<fs::path> dir = kits_dir();
  if (!dir) return std::nullopt;
  const fs::path path = *dir / kit_folder_name(kit) / *file;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

// Removes the temporary archive, the staging directory and a replaced
// half-installed folder on every path.
struct Temporaries {
  fs::path archive;
  fs::path staging;
  fs::path stale;
  ~Temporaries() {
    std::error_code ec;
    if (!archive.empty()) ::unlink(archive.c_str());
    if (!staging.empty()) fs::remove_all(staging, ec);
    if (!stale.empty()) fs::remove_all(stale, ec);
  }
};

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() { close(); }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int close() {
    const int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// One central-directory record as the archive stores it: the name's raw
// bytes, where its local record starts and how many bytes its data takes.
struct RawEntry {
  std::string name;
  uint64_t local_offset = 0;
  uint64_t compressed_size = 0;
};

// The central directory read straight from the archive, in its order: the
// ZIP reader hands names out as C strings, which would hide a NUL inside a
// name, and does not say where an entry's data lies. None when the directory
// cannot be walked here.
std::optional<std::vector<RawEntry>> raw_directory(const fs::path& archive) {
  FILE* f = std::fopen(archive.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::unique_ptr<FILE, decltype(&std::fclose)> file_guard(f, &std::fclose);
  std::string tail;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size <= 0) return std::nullopt;
  {
    const long want = std::min<long>(size, 65557);
    tail.resize(static_cast<std::size_t>(want));
    if (std::fseek(f, size - want, SEEK_SET) != 0 || std::fread(tail.data(), 1, tail.size(), f) != tail.size())
      return std::nullopt;
  }
  auto u16 = [](const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  auto u32 = [&](const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; };
  auto u64 = [&](const std::string& b, std::size_t at) {
    return uint64_t{u32(b, at)} | uint64_t{u32(b, at + 4)} << 32;
  };
  // The last end-of-directory record whose directory lies in the file before
  // it, as the ZIP reader picks it (a later one may be a decoy inside the
  // archive comment). Its sizes are only claims: they are checked against the
  // file before anything is allocated.
  const uint64_t tail_start = static_cast<uint64_t>(size) - tail.size();
  for (std::size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
    if (tail.compare(i, 4, "PK\x05\x06") != 0) continue;
    const uint32_t count = u16(tail, i + 10);
    const uint32_t cd_size = u32(tail, i + 12);
    const uint32_t cd_offset = u32(tail, i + 16);
    if (uint64_t{cd_offset} + cd_size > tail_start + i) continue;
    if (cd_size > (64u << 20)) return std::nullopt;
    std::string cd(cd_size, '\0');
    if (std::fseek(f, cd_offset, SEEK_SET) != 0 || std::fread(cd.data(), 1, cd.size(), f) != cd.size())
      return std::nullopt;
    std::vector<RawEntry> entries;
    std::size_t at = 0;
    for (uint32_t k = 0; k < count; ++k) {
      if (at + 46 > cd.size() || cd.compare(at, 4, "PK\x01\x02") != 0) return std::nullopt;
      const uint32_t name_len = u16(cd, at + 28);
      const uint32_t extra_len = u16(cd, at + 30);
      const uint32_t comment_len = u16(cd, at + 32);
      if (at + 46 + name_len + extra_len > cd.size()) return std::nullopt;
      RawEntry e;
      e.name = cd.substr(at + 46, name_len);
      e.compressed_size = u32(cd, at + 20);
      const bool wide_uncompressed = u32(cd, at + 24) == 0xFFFFFFFFu;
      const bool wide_compressed = e.compressed_size == 0xFFFFFFFFu;
      e.local_offset = u32(cd, at + 42);
      const bool wide_offset = e.local_offset == 0xFFFFFFFFu;
      // The ZIP64 extra field holds, in this order, each value the record
      // itself marks as too large for 32 bits.
      for (std::size_t x = at + 46 + name_len, end = x + extra_len; x + 4 <= end;) {
        const uint32_t id = u16(cd, x);
        const uint32_t len = u16(cd, x + 2);
        if (x + 4 + len > end) break;
        if (id == 0x0001) {
          std::size_t v = x + 4;
          const std::size_t v_end = v + len;
          if (wide_uncompressed) v += 8;
          if (wide_compressed && v + 8 <= v_end) e.compressed_size = u64(cd, v), v += 8;
          if (wide_offset && v + 8 <= v_end) e.local_offset = u64(cd, v);
        }
        x += 4 + len;
      }
      entries.push_back(std::move(e));
      at += 46 + name_len + extra_len + comment_len;
    }
    return entries;
  }
  return std::nullopt;
}

// Whether two entries share bytes of the archive: each entry's local record
// and data must lie apart from every other's. Overlapping entries are how a
// small archive claims to unpack to far more than it holds (one compressed
// stream named by many directory records); no archiver writes them.
Result<void> check_entries_apart(const fs::path& archive, const std::vector<RawEntry>& entries) {
  FILE* f = std::fopen(archive.c_str(), "rb");
  if (f == nullptr) return make_error("Failed to open zip: " + os_error_text(errno));
  std::unique_ptr<FILE, decltype(&std::fclose)> file_guard(f, &std::fclose);
  struct Span {
    uint64_t begin;
    uint64_t end;
  };
  std::vector<Span> spans;
  spans.reserve(entries.size());
  for (const RawEntry& e : entries) {
    unsigned char head[30];
    if (e.local_offset > static_cast<uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(f, static_cast<long>(e.local_offset), SEEK_SET) != 0 || std::fread(head, 1, 30, f) != 30 ||
        std::memcmp(head, "PK\x03\x04", 4) != 0)
      return make_error("Failed to read zip: an entry's local header is missing");
    const uint64_t name_len = head[26] | head[27] << 8;
    const uint64_t extra_len = head[28] | head[29] << 8;
    spans.push_back({e.local_offset, e.local_offset + 30 + name_len + extra_len + e.compressed_size});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].begin < spans[i - 1].end)
      return make_error(
          "Failed to read zip: entries overlap (the archive is damaged or made to unpack to far more "
          "than it holds)");
  return {};
}

Result<void> cancelled_error() { return make_error("Download cancelled"); }

bool is_cancelled(const net::CancelFlag* cancel) { return cancel != nullptr && cancel->cancelled(); }

// The entry name as a path inside the target, or none: absolute names, names
// with a NUL and names that climb above the top are refused.
std::optional<fs::path> confined_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive letter
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() -> bool {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      part += c;
    }
  }
  if (!flush() || parts.empty()) return std::nullopt;
  fs::path out;
  for (const std::string& p : parts) out /= p;
  return out;
}

uint32_t percent(float fraction) { return static_cast<uint32_t>(fraction * 100.0f); }

}  // namespace

const std::vector<CatalogueKit>& kit_catalogue() {
  static const std::vector<CatalogueKit> kKits = {
      {"radozud", "Radozud", {"full", "default", "small", "tiny"}, "RadozudKit", "/kits/RadozudKit/RadozudKit1_1.zip"},
      {"vuv",
       "VUV",
       {"full", "basic", "minimal", "no_whiskers", "whiskers_only"},
       "VUVKit",
       "/kits/VUVKit/VUVKit2_1.zip"},
      {"tarnveld",
       "Tarnveld",
       {"Default", "Light", "Heavy", "Jazz", "Rock"},
       "TarnveldKit3",
       "/kits/TarnveldKit/TarnveldKit3.zip"},
      {"brennhollow", "Brennhollow", {"full", "minimal"}, "brennhollow2", "/kits/Brennhollow/brennhollow2_1.zip"},
      {"daruva",
       "Daruva",
       {"Default", "Light", "Heavy", "Jazz", "Rock"},
       "DaruvaKit",
       "/kits/DaruvaKit/DaruvaKit1_2.zip"},
  };
  return kKits;
}

std::optional<std::string> kit_download_url(std::string_view kit, std::string_view base_url) {
  const CatalogueKit* k = find_kit(kit);
  if (k == nullptr) return std::nullopt;
  return std::string(base_url) + std::string(k->archive_path);
}

std::string kit_folder_name(std::string_view kit) {
  const CatalogueKit* k = find_kit(kit);
  return std::string(k != nullptr ? k->folder : kit);
}

std::vector<std::string> kit_variations(std::string_view kit) {
  static const std::vector<std::string_view> kGeneric = {"Default", "Light", "Heavy", "Jazz", "Rock"};
  const CatalogueKit* k = find_kit(kit);
  const auto& list = k != nullptr ? k->variations : kGeneric;
  return {list.begin(), list.end()};
}

std::optional<std::string> kit_xml_file(std::string_view kit, std::string_view variation) {
  if (auto f = kit_files(kit, variation)) return f->xml;
  return std::nullopt;
}

std::optional<std::string> kit_midimap_file(std::string_view kit, std::string_view variation) {
  if (auto f = kit_files(kit, variation)) return f->midimap;
  return std::nullopt;
}

std::optional<fs::path> kits_dir() {
  const std::optional<fs::path> cache = user_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "drums";
}

std::optional<fs::path> installed_kit_xml_path(std::string_view kit, std::string_view variation) {
  return installed_file(kit, kit_xml_file(kit, variation));
}

std::optional<fs::path> installed_midimap_path(std::string_view kit, std::string_view variation) {
  return installed_file(kit, kit_midimap_file(kit, variation));
}

DownloadSettings download_settings_from_env() {
  DownloadSettings s;
  if (const char* url = std::getenv(kKitDownloadBaseUrlVariable)) s.base_url = url;
  if (const char* ca = std::getenv(kCaFileVariable)) s.https.ca_file = ca;
  s.https.max_body_bytes = uint64_t{8} << 30;
  return s;
}

Result<void> extract_kit_archive(const fs::path& archive, const fs::path& target, DownloadProgress& progress,
                                 const ExtractLimits& limits, const net::CancelFlag* cancel) {
  if (is_cancelled(cancel)) return cancelled_error();
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) {
    if (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT) return make_error("Failed to open zip: " + zip_error_text(code));
    return make_error("Failed to read zip: " + zip_error_text(code));
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(za, &zip_discard);
  const zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0) return make_error("Failed to read zip: " + std::string(zip_strerror(za)));
  if (static_cast<uint64_t>(n) > limits.max_entries)
    return make_error("Failed to read zip: too many entries (" + std::to_string(n) + ", at most " +
                      std::to_string(limits.max_entries) + ")");
  const std::optional<std::vector<RawEntry>> raw = raw_directory(archive);
  if (!raw || raw->size() != static_cast<std::size_t>(n))
    return make_error("Failed to read zip: its directory cannot be walked entry by entry");
  if (Result<void> apart = check_entries_apart(archive, *raw); !apart) return apart;
  uint64_t unpacked = 0;
  std::vector<uint8_t> buffer(8192);
  for (zip_int64_t i = 0; i < n; ++i) {
    if (is_cancelled(cancel)) return cancelled_error();
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0)
      return make_error("Failed to read zip entry: " + std::string(zip_strerror(za)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return make_error("Failed to read zip entry: encrypted entry");
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
      return make_error("Failed to read zip entry: unsupported compression method");
    const char* decoded = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    if (decoded == nullptr) continue;
    if ((*raw)[index].name.find('\0') != std::string::npos) continue;
    const std::string name(decoded);
    const std::optional<fs::path> relative = confined_name(name);
    if (!relative) continue;
    const fs::path out = target / *relative;
    std::error_code ec;
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(out, ec);
      if (ec) return make_error("Failed to create dir: " + ec.message());
    } else {
      if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.max_bytes - std::min(unpacked, limits.max_bytes))
        return make_error("Failed to extract file: the archive unpacks to more than " +
                          std::to_string(limits.max_bytes) + " bytes");
      fs::create_directories(out.parent_path(), ec);
      if (ec) return make_error("Failed to create dir: " + ec.message());
      zip_file_t* zf = zip_fopen_index(za, index, 0);
      if (zf == nullptr) return make_error("Failed to read zip entry: " + std::string(zip_strerror(za)));
      std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_guard(zf, &zip_fclose);
      FdGuard fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd.get() < 0) return make_error("Failed to create file: " + os_error_text(errno));
      for (;;) {
        // Checked per buffer, so a cancel ends even one huge entry at once.
        if (is_cancelled(cancel)) return cancelled_error();
        const zip_int64_t got = zip_fread(zf, buffer.data(), buffer.size());
        if (got < 0) return make_error("Failed to extract file: " + std::string(zip_file_strerror(zf)));
        if (got == 0) break;
        unpacked += static_cast<uint64_t>(got);
        if (unpacked > limits.max_bytes)
          return make_error("Failed to extract file: the archive unpacks to more than " +
                            std::to_string(limits.max_bytes) + " bytes");
        int error = 0;
        if (!write_all(fd.get(), buffer.data(), static_cast<std::size_t>(got), error))
          return make_error("Failed to extract file: " + os_error_text(error));
      }
      if (fd.close() != 0) return make_error("Failed to extract file: " + os_error_text(errno));
    }
    progress.store(percent((static_cast<float>(i + 1) / static_cast<float>(n)) * 0.3f + 0.7f),
                   std::memory_order_release);
  }
  return {};
}

namespace {

Result<fs::path> fetch_and_install(const std::string& kit, const std::string& variation, DownloadProgress& progress,
                                   const DownloadSettings& settings, const net::CancelFlag* cancel) {
  const std::optional<std::string> url = kit_download_url(kit, settings.base_url);
  if (!url) return make_error("No download URL for kit: " + kit);
  if (settings.base_url.empty())
    return make_error(std::string("Download failed: no kit download address is set (") + kKitDownloadBaseUrlVariable +
                      ")");
  const std::optional<fs::path> dir = kits_dir();
  if (!dir) return make_error("Failed to create cache dir: no home directory is known");
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return make_error("Failed to create cache dir: " + ec.message());
  if (std::optional<fs::path> installed = installed_kit_xml_path(kit, variation)) {
    progress.store(100, std::memory_order_release);
    return *installed;
  }

  Temporaries temporaries;
  std::string archive_template = (*dir / (".drums-" + ascii_lower(kit) + "-XXXXXX.zip")).string();
  FdGuard fd(::mkstemps(archive_template.data(), 4));
  if (fd.get() < 0) return make_error("Failed to create temp file: " + os_error_text(errno));
  temporaries.archive = archive_template;

  int write_error = 0;
  Result<void> got = net::https_get(
      *url, settings.https,
      [&](std::span<const uint8_t> bytes) -> std::optional<std::string> {
        if (write_all(fd.get(), bytes.data(), bytes.size(), write_error)) return std::nullopt;
        return "Write error: " + os_error_text(write_error);
      },
      [&](uint64_t received, std::optional<uint64_t> total) {
        const uint32_t p =
            total && *total > 0 ? percent(static_cast<float>(received) / static_cast<float>(*total) * 0.7f) : 35;
        progress.store(p, std::memory_order_release);
      },
      cancel);
  if (!got) {
    if (is_cancelled(cancel)) return make_error("Download cancelled");
    if (write_error != 0) return make_error(got.error());
    return make_error("Download failed: " + got.error());
  }
  if (fd.close() != 0) return make_error("Write error: " + os_error_text(errno));

  std::string staging_template = (*dir / (".staging-" + ascii_lower(kit) + "-XXXXXX")).string();
  if (::mkdtemp(staging_template.data()) == nullptr) return make_error("Failed to create dir: " + os_error_text(errno));
  temporaries.staging = staging_template;
  Result<void> unpacked =
      extract_kit_archive(temporaries.archive, temporaries.staging, progress, settings.limits, cancel);
  if (!unpacked) return make_error(unpacked.error());

  // Only a kit folder that holds what was asked for goes into place: an
  // archive without the variation's kit XML leaves nothing in the cache.
  const std::string folder = kit_folder_name(kit);
  const fs::path staged = temporaries.staging / folder;
  const std::optional<std::string> xml = kit_xml_file(kit, variation);
  struct stat st {};
  if (!xml || ::lstat(staged.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::lstat((staged / *xml).c_str(), &st) != 0)
    return make_error("No drumkit XML found for " + kit + " (" + variation + ")");
  const fs::path destination = *dir / folder;
  // Something already at the destination is either the kit another instance
  // installed meanwhile (it holds the kit XML: taken as installed) or a folder
  // an interrupted or older install left half done, which is moved aside and
  // replaced: it must never keep a correct download out.
  for (int attempt = 0;; ++attempt) {
    if (::rename(staged.c_str(), destination.c_str()) == 0) break;
    const int error = errno;
    if (error != EEXIST && error != ENOTEMPTY && error != ENOTDIR)
      return make_error("Failed to install kit: " + os_error_text(error));
    if (installed_kit_xml_path(kit, variation)) break;
    if (attempt == 3) return make_error("Failed to install kit: " + os_error_text(error));
    if (temporaries.stale.empty()) {
      std::string stale_template = (*dir / (".stale-" + ascii_lower(kit) + "-XXXXXX")).string();
      if (::mkdtemp(stale_template.data()) == nullptr)
        return make_error("Failed to install kit: " + os_error_text(errno));
      temporaries.stale = stale_template;
    }
    const fs::path aside = temporaries.stale / std::to_string(attempt);
    if (::rename(destination.c_str(), aside.c_str()) != 0 && errno != ENOENT)
      return make_error("Failed to install kit: " + os_error_text(errno));
  }
  progress.store(100, std::memory_order_release);
  if (std::optional<fs::path> installed = installed_kit_xml_path(kit, variation)) return *installed;
  return make_error("No drumkit XML found for " + kit + " (" + variation + ")");
}

}  // namespace

void download_kit_job(std::string kit, std::string variation, const std::shared_ptr<DownloadProgress>& progress,
                      const std::shared_ptr<DownloadSlot>& slot, const DownloadSettings& settings,
                      const net::CancelFlag* cancel, const DownloadFailureReport& report) {
  Result<fs::path> r = fetch_and_install(kit, variation, *progress, settings, cancel);
  // Told before the outcome is posted, so that the report comes first
  // whoever takes the outcome; a cancel is the user's own doing.
  if (!r && report && !is_cancelled(cancel)) report(kit + " (" + variation + ")", r.error());
  slot->post(r ? DownloadOutcome{true, path_to_text(*r)} : DownloadOutcome{false, r.error()});
  progress->store(200, std::memory_order_release);
}

KitDownload::KitDownload(std::string kit, std::string variation, DownloadSettings settings,
                         std::function<void()> on_done, const ThreadStarter& start, DownloadFailureReport report)
    : progress_(std::make_shared<DownloadProgress>(0)),
      slot_(std::make_shared<DownloadSlot>()),
      cancel_(std::make_shared<net::CancelFlag>()),
      pool_("drums-download", 1, start) {
  JobPool::Body body = [this, kit = std::move(kit), variation = std::move(variation), settings = std::move(settings),
                        on_done = std::move(on_done), report = std::move(report)](const CancelToken&) {
    download_kit_job(kit, variation, progress_, slot_, settings, cancel_.get(), report);
    if (on_done) on_done();
  };
  Result<JobHandle> job = pool_.submit("drums-download", std::move(body));
  if (!job) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  job_ = std::move(*job);
}

KitDownload::~KitDownload() {
  // The module's deinit may have joined the pool already; the flag reaches a
  // transfer in flight either way.
  cancel_->cancel();
  (void)job_.join();
}

KitDownloads::~KitDownloads() {
  std::vector<std::unique_ptr<KitDownload>> all;
  {
    std::lock_guard lock(lock_);
    all.swap(downloads_);
  }
  all.clear();  // each cancels its transfer and joins its thread
}

Result<DownloadHandles> KitDownloads::start(std::string kit, std::string variation, DownloadSettings settings,
                                            std::function<void()> on_done) {
  reap();
  ThreadStarter starter;
  DownloadFailureReport report;
  {
    std::lock_guard lock(lock_);
    starter = start_;
    report = report_;
  }
  const std::string what = kit + " (" + variation + ")";
  std::unique_ptr<KitDownload> download;
  std::string failure;
  try {
    download = std::make_unique<KitDownload>(std::move(kit), std::move(variation), std::move(settings),
                                             std::move(on_done), starter, report);
  } catch (const std::system_error& e) {
    failure = std::string("Download failed: the download could not be started (") + e.what() + ")";
  } catch (const std::bad_alloc&) {
    failure = "Download failed: the download could not be started (out of memory)";
  }
  if (!download) {
    if (report) report(what, failure);
    return make_error(failure);
  }
  DownloadHandles handles{download->progress(), download->slot(), download->cancel_flag()};
  std::lock_guard lock(lock_);
  downloads_.push_back(std::move(download));
  return handles;
}

void KitDownloads::reap() {
  std::vector<std::unique_ptr<KitDownload>> done;
  {
    std::lock_guard lock(lock_);
    for (auto it = downloads_.begin(); it != downloads_.end();) {
      if ((*it)->finished()) {
        done.push_back(std::move(*it));
        it = downloads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  done.clear();  // joined outside the lock; each thread has stored its outcome and is ending
}

size_t KitDownloads::count() const {
  std::lock_guard lock(lock_);
  return downloads_.size();
}

void KitDownloads::set_thread_starter(ThreadStarter start) {
  std::lock_guard lock(lock_);
  start_ = std::move(start);
}

void KitDownloads::set_failure_report(DownloadFailureReport report) {
  std::lock_guard lock(lock_);
  report_ = std::move(report);
}

}  // namespace orvane::drums
