#include "plugins/modeler/editor/pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <variant>
#include <vector>

#include "common/base/file_read.h"
#include "plugins/modeler/tone3000/downloads.h"
#include "ui/image_cache.h"

namespace orvane::modeler::gui {

namespace {

// Premultiplied ARGB channels of one pixel.
inline uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xffu; }

}  // namespace

Result<ui::ImageHandle> decode_scaled(std::span<const uint8_t> bytes, uint32_t box_width, uint32_t box_height) {
  ui::ImageResult decoded = ui::decode_image(bytes);
  if (const auto* e = std::get_if<ui::ImageError>(&decoded)) return make_error(e->message);
  const ui::ImageHandle& src = std::get<ui::ImageHandle>(decoded);
  box_width = std::max<uint32_t>(box_width, 1);
  box_height = std::max<uint32_t>(box_height, 1);
  // Never enlarged: a small picture keeps its pixels and the widget scales it.
  const double fit =
      std::min({1.0, static_cast<double>(box_width) / src->width, static_cast<double>(box_height) / src->height});
  const uint32_t w = std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(src->width * fit)), 1, box_width);
  const uint32_t h = std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(src->height * fit)), 1, box_height);
  if (w == src->width && h == src->height) return src;
  auto out = std::make_shared<ui::ImageData>();
  out->width = w;
  out->height = h;
  out->pixels.assign(static_cast<size_t>(w) * h, 0u);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t y0 = static_cast<uint32_t>(static_cast<uint64_t>(y) * src->height / h);
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(static_cast<uint64_t>(y + 1) * src->height / h));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = static_cast<uint32_t>(static_cast<uint64_t>(x) * src->width / w);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(static_cast<uint64_t>(x + 1) * src->width / w));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = y0; sy < y1; ++sy) {
        const uint32_t* row = src->pixels.data() + static_cast<size_t>(sy) * src->width;
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint32_t p = row[sx];
          sum[0] += channel(p, 24);
          sum[1] += channel(p, 16);
          sum[2] += channel(p, 8);
          sum[3] += channel(p, 0);
        }
      }
      const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
      const auto avg = [&](int i) { return static_cast<uint32_t>((sum[i] + n / 2) / n); };
      out->pixels[static_cast<size_t>(y) * w + x] = (avg(0) << 24) | (avg(1) << 16) | (avg(2) << 8) | avg(3);
    }
  }
  return ui::ImageHandle(std::move(out));
}

std::string cached_picture_name(std::string_view tone_id) { return tone3000::picture_file_name(tone_id); }

std::optional<std::string> save_picture(std::string_view tone_id, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  Result<std::filesystem::path> dir = tone3000::download_cache_dir();
  if (!dir) return std::nullopt;
  const std::filesystem::path path = *dir / cached_picture_name(tone_id);
  static std::atomic<uint64_t> counter{0};
  const std::string temp = (*dir / (".tone3000-picture-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter.fetch_add(1)) + ".part"))
                               .string();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::nullopt;
  int error = 0;
  const bool written = write_all(fd, bytes.data(), bytes.size(), error);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return path.string();
}

Result<FetchedPicture> fetch_result_picture(const std::string& address, const std::string& tone_id, float scale) {
  Result<std::vector<uint8_t>> bytes = tone3000::fetch_picture_job(address);
  if (!bytes) return make_error(bytes.error());
  const float s = std::isfinite(scale) ? std::clamp(scale, 1.0f, 4.0f) : 1.0f;
  const auto side = static_cast<uint32_t>(std::lround(static_cast<float>(kResultPictureSide) * s));
  Result<ui::ImageHandle> image = decode_scaled(*bytes, side, side);
  if (!image) return make_error(image.error());
  FetchedPicture out;
  out.image = std::move(*image);
  out.cached_path = save_picture(tone_id, *bytes);
  return out;
}

std::optional<CardPictureKey> card_picture_key(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return CardPictureKey{path, static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

ui::ImageHandle read_card_picture(const std::string& path) {
  Result<std::string> bytes = read_regular_file(path, kCardPictureCap);
  if (!bytes) return nullptr;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
  Result<ui::ImageHandle> image =
      decode_scaled(std::span<const uint8_t>(data, bytes->size()), kCardWidth * 2, kCardHeight * 2);
  return image ? std::move(*image) : nullptr;
}

}  // namespace orvane::modeler::gui
