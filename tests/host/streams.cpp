#include "host/streams.h"

#include <algorithm>
#include <cstring>

namespace orvane::testhost {

// ---- OutStream -------------------------------------------------------------------

OutStream::OutStream() : stream_{this, &OutStream::write_cb} {}

int64_t OutStream::write_cb(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  return static_cast<OutStream*>(stream->ctx)->write(buffer, size);
}

int64_t OutStream::write(const void* buffer, uint64_t size) {
  ++calls_;
  uint64_t take = size;
  if (max_per_call_ != 0) take = std::min<uint64_t>(take, max_per_call_);
  int64_t result;
  if (bytes_.size() >= fail_after_) {
    result = -1;
  } else {
    const size_t limit = std::min(fail_after_, stop_after_);
    take = std::min<uint64_t>(take, limit - std::min(limit, bytes_.size()));
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (take > 0) bytes_.insert(bytes_.end(), p, p + take);
    result = over_report_ != 0 ? static_cast<int64_t>(size + over_report_) : static_cast<int64_t>(take);
  }
  results_.push_back(result);
  return result;
}

// ---- InStream --------------------------------------------------------------------

InStream::InStream(std::vector<uint8_t> bytes) : stream_{this, &InStream::read_cb}, bytes_(std::move(bytes)) {}

InStream::InStream(std::string_view text) : InStream(std::vector<uint8_t>(text.begin(), text.end())) {}

int64_t InStream::read_cb(const clap_istream_t* stream, void* buffer, uint64_t size) {
  return static_cast<InStream*>(stream->ctx)->read(buffer, size);
}

int64_t InStream::read(void* buffer, uint64_t size) {
  ++calls_;
  int64_t result;
  if (position_ >= fail_after_) {
    result = -1;
  } else {
    uint64_t give = std::min<uint64_t>(size, bytes_.size() - position_);
    if (max_per_call_ != 0) give = std::min<uint64_t>(give, max_per_call_);
    give = std::min<uint64_t>(give, fail_after_ - position_);
    if (give > 0) std::memcpy(buffer, bytes_.data() + position_, give);
    position_ += give;
    result = over_report_ != 0 ? static_cast<int64_t>(size + over_report_) : static_cast<int64_t>(give);
  }
  results_.push_back(result);
  return result;
}

}  // namespace orvane::testhost
