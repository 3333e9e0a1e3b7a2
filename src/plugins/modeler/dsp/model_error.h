// The error of reading and building a neural model file. Its text is what the
// model slot shows the user.
#pragma once

#include <cstdint>
#include <string>

#include "common/base/result.h"

namespace orvane::modeler {

struct ModelError {
  enum class Kind : uint8_t { Read, Json, UnsupportedVersion, UnsupportedArchitecture, InvalidConfig, ChannelMismatch };
  Kind kind = Kind::InvalidConfig;
  std::string detail;              // the text the kind's prefix is followed by
  uint64_t expected = 0, got = 0;  // ChannelMismatch

  static ModelError read(std::string text) { return {Kind::Read, std::move(text)}; }
  static ModelError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static ModelError version(std::string text) { return {Kind::UnsupportedVersion, std::move(text)}; }
  static ModelError architecture(std::string text) { return {Kind::UnsupportedArchitecture, std::move(text)}; }
  static ModelError config(std::string text) { return {Kind::InvalidConfig, std::move(text)}; }
  static ModelError channels(uint64_t expected, uint64_t got) { return {Kind::ChannelMismatch, {}, expected, got}; }

  std::string text() const {
    switch (kind) {
      case Kind::Read: return "failed to read model: " + detail;
      case Kind::Json: return "failed to parse model JSON: " + detail;
      case Kind::UnsupportedVersion: return "unsupported model version " + detail;
      case Kind::UnsupportedArchitecture: return "unsupported architecture " + detail;
      case Kind::InvalidConfig: return "invalid model config: " + detail;
      case Kind::ChannelMismatch:
        return "model channel mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got);
    }
    return detail;
  }
};

template <typename T>
using ModelResult = Result<T, ModelError>;

}  // namespace orvane::modeler
