// Pictures of the modeler editor, all made off the window thread: a service
// result's picture (fetched, decoded within the toolkit's caps, scaled once to
// its cell at the window's scale, and its bytes cached), and a slot card's
// picture file (read without blocking, regular files only, at most
// kCardPictureCap bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "ui/primitive.h"

namespace orvane::modeler::gui {

// Largest picture file a slot card reads.
inline constexpr uint64_t kCardPictureCap = uint64_t{16} << 20;
// A result row's picture cell, in logical pixels.
inline constexpr uint32_t kResultPictureSide = 40;

// A slot card's size, in logical pixels.
inline constexpr uint32_t kCardWidth = 160;
inline constexpr uint32_t kCardHeight = 72;

// The picture decoded (refused past the toolkit's caps) and shrunk, aspect
// kept, to fit a box of physical pixels (never enlarged); the box filter
// averages every source pixel of a target pixel, so a large picture shrinks
// without aliasing.
Result<ui::ImageHandle> decode_scaled(std::span<const uint8_t> bytes, uint32_t box_width, uint32_t box_height);

// The cached picture's file name of a tone id: "tone3000-picture-" and the id
// with every character but ASCII letters and digits as "_";
// "tone3000-picture" for an empty id.
std::string cached_picture_name(std::string_view tone_id);

// Writes the bytes to the cache directory under the tone's name (a temporary
// file renamed over the old one); the file's path, or none when the bytes
// are empty or anything fails.
std::optional<std::string> save_picture(std::string_view tone_id, std::span<const uint8_t> bytes);

// What a service picture job gives: the scaled image and the cached file.
struct FetchedPicture {
  ui::ImageHandle image;
  std::optional<std::string> cached_path;
};
// Fetches the address, decodes and scales to the cell at `scale`, and saves
// the bytes. A failure text when the fetch or the decode fails.
Result<FetchedPicture> fetch_result_picture(const std::string& address, const std::string& tone_id, float scale);

// Identity of a card's picture file: a new path, size or modification time
// reads it again.
struct CardPictureKey {
  std::string path;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const CardPictureKey&) const = default;
};
// The key of a path as it is now (lstat-free: stat follows links); none when
// it cannot be stat'ed.
std::optional<CardPictureKey> card_picture_key(const std::string& path);
// Reads and decodes a card's picture: non-blocking open, regular files only,
// at most kCardPictureCap bytes, the toolkit's decode caps, shrunk to the
// card at scale 2. None on any failure (the card then shows its text).
ui::ImageHandle read_card_picture(const std::string& path);

}  // namespace orvane::modeler::gui
