#include "ui/image_cache.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace orvane::ui {

namespace {

uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

ImageError error(ImageError::Kind k, std::string message) { return ImageError{k, std::move(message)}; }

}  // namespace

ImageResult decode_image(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
    return error(ImageError::Kind::Invalid, "no picture data");
  }
  const auto* data = bytes.data();
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    // The header reader refuses, among others, sizes whose pixel count
    // overflows its counters (a 100000 x 100000 PNG).
    const char* reason = stbi_failure_reason();
    return error(ImageError::Kind::Invalid, reason ? reason : "unknown format");
  }
  if (w <= 0 || h <= 0) return error(ImageError::Kind::Invalid, "empty picture");
  if (static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide) {
    return error(ImageError::Kind::TooLarge,
                 "picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
  }
  int x = 0, y = 0, n = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, len, &x, &y, &n, 4);
  if (!rgba) return error(ImageError::Kind::Invalid, stbi_failure_reason() ? stbi_failure_reason() : "decode failed");
  auto image = std::make_shared<ImageData>();
  image->width = static_cast<uint32_t>(x);
  image->height = static_cast<uint32_t>(y);
  image->pixels.resize(static_cast<size_t>(x) * static_cast<size_t>(y));
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const stbi_uc* p = rgba + i * 4;
    const uint32_t a = p[3];
    const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    image->pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  stbi_image_free(rgba);
  return ImageHandle(std::move(image));
}

ImageResult ImageCache::load(std::span<const uint8_t> bytes) {
  const uint64_t hash = fnv1a(bytes);
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->hash == hash && it->bytes.size() == bytes.size() &&
          std::equal(it->bytes.begin(), it->bytes.end(), bytes.begin())) {
        entries_.splice(entries_.begin(), entries_, it);
        return it->result;
      }
    }
  }
  // Decoded outside the lock: a large picture does not hold up other windows.
  ImageResult result = decode_image(bytes);
  std::lock_guard lock(mutex_);
  ++decodes_;
  entries_.push_front(Entry{hash, std::vector<uint8_t>(bytes.begin(), bytes.end()), result});
  while (entries_.size() > capacity_) entries_.pop_back();
  return result;
}

size_t ImageCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

uint64_t ImageCache::decodes() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

}  // namespace orvane::ui
