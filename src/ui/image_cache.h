// Pictures decoded from encoded bytes (PNG, JPEG, GIF, BMP) into the
// renderer's pixel format, and a cache of them keyed on the bytes' content,
// so that a view that makes a new handle from the same bytes at every
// rebuild decodes them once. The header is read first: a picture that claims
// more than 4096 x 4096 pixels is refused before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ui/primitive.h"

namespace orvane::ui {

inline constexpr uint32_t kMaxImageSide = 4096;

struct ImageError {
  enum class Kind : uint8_t { Invalid, TooLarge };
  Kind kind = Kind::Invalid;
  std::string message;
};

using ImageResult = std::variant<ImageHandle, ImageError>;

// Decodes `bytes`; never aborts, whatever the bytes are.
ImageResult decode_image(std::span<const uint8_t> bytes);

// Decoded pictures by content, the least recently used dropped beyond
// `capacity` entries. Safe to use from several threads.
class ImageCache {
 public:
  explicit ImageCache(size_t capacity = 64) : capacity_(capacity) {}
  ImageResult load(std::span<const uint8_t> bytes);
  size_t size() const;
  // How many decodes the cache ran (hits run none).
  uint64_t decodes() const;

 private:
  struct Entry {
    uint64_t hash;
    std::vector<uint8_t> bytes;
    ImageResult result;
  };
  mutable std::mutex mutex_;
  size_t capacity_;
  std::list<Entry> entries_;  // most recent first
  uint64_t decodes_ = 0;
};

}  // namespace orvane::ui
