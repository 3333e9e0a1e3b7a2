// States far larger than any real one, through orvane.clap as a host hands
// them over: every plug-in with a state refuses a 100 MB stream at once, with
// a line in the host's log, without reading it to its end or holding it, and
// keeps the values it had. A hostile state within the size limit (a member of
// millions of tiny values) costs at most the JSON reader's budget.
//
// The streams are generated as they are read, so the test itself holds none
// of their bytes (it must stay light under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_ids.h"
#include "host/resident_memory.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The state limit of the framework (json_state.h), as a host sees it.
constexpr uint64_t kStateLimit = 16 * kMiB;

// A stream of `prefix`, then `filler` repeated up to `length` bytes in all
// less the suffix, then `suffix`; made as it is read.
class GeneratedStream {
 public:
  GeneratedStream(std::string prefix, std::string filler, std::string suffix, uint64_t length)
      : prefix_(std::move(prefix)), filler_(std::move(filler)), suffix_(std::move(suffix)), length_(length) {}
  GeneratedStream(const GeneratedStream&) = delete;
  GeneratedStream& operator=(const GeneratedStream&) = delete;

  const clap_istream_t* clap() const { return &stream_; }
  // Bytes handed over so far.
  uint64_t position() const { return position_; }

 private:
  static int64_t read_cb(const clap_istream_t* stream, void* buffer, uint64_t size) {
    return static_cast<GeneratedStream*>(stream->ctx)->read(static_cast<char*>(buffer), size);
  }
  char at(uint64_t i) const {
    if (i < prefix_.size()) return prefix_[i];
    const uint64_t suffix_start = length_ - suffix_.size();
    if (i >= suffix_start) return suffix_[i - suffix_start];
    return filler_[(i - prefix_.size()) % filler_.size()];
  }
  int64_t read(char* out, uint64_t size) {
    // Hosts hand state over in pieces; a megabyte at most here.
    const uint64_t n = std::min({size, length_ - position_, kMiB});
    for (uint64_t k = 0; k < n; ++k) out[k] = at(position_ + k);
    position_ += n;
    return static_cast<int64_t>(n);
  }

  std::string prefix_, filler_, suffix_;
  uint64_t length_;
  uint64_t position_ = 0;
  clap_istream_t stream_{this, read_cb};
};

// Every plug-in but the VU meter, which keeps no state.
std::vector<std::string> ids_with_state() {
  std::vector<std::string> ids = all_plugin_ids();
  std::erase(ids, "com.orvane.vumeter");
  return ids;
}
struct Outcome {
  bool loaded;
  double seconds;
  uint64_t extra_bytes;  // peak resident memory above what it was before
  uint64_t read;         // bytes the plug-in asked for
};

class BoundedState : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto loaded = Module::load(ORVANE_MODULE_PATH);
    ASSERT_TRUE(loaded);
    module_ = std::move(*loaded);
    inst_ = Instance::create(*module_, host_, GetParam());
    ASSERT_NE(inst_, nullptr);
    ASSERT_TRUE(inst_->init());
    ASSERT_NE(inst_->state(), nullptr);
    saved_ = save();
    ASSERT_FALSE(saved_.empty());
  }

  std::string save() {
    OutStream out;
    EXPECT_TRUE(inst_->state()->save(inst_->plugin(), out.clap()));
    return std::string(out.bytes().begin(), out.bytes().end());
  }

  // The saved state, its JSON object opened again for one more member whose
  // value `filler` repeats: `length` bytes in all.
  Outcome load_grown(const std::string& member_start, const std::string& filler, const std::string& member_end,
                     uint64_t length) {
    const size_t close = saved_.rfind('}');
    EXPECT_NE(close, std::string::npos);
    GeneratedStream stream(saved_.substr(0, close) + "," + member_start, filler, member_end + "}", length);
    const uint64_t before = resident_bytes();
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = inst_->state()->load(inst_->plugin(), stream.clap());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {loaded, seconds, peak_above(before), stream.position()};
  }

  Host host_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Instance> inst_;
  std::string saved_;
};

// 100 MB: refused within a second, under 100 MB, read one byte past the
// limit and no further, told to the host, nothing changed.
TEST_P(BoundedState, AHundredMegabyteStateIsRefusedAtOnce) {
  const Outcome o = load_grown(R"("padding":")", "0123456789abcdef", R"(")", 100'000'000);
  EXPECT_FALSE(o.loaded);
  EXPECT_LT(o.seconds, 1.0);
  EXPECT_LT(o.extra_bytes, 100'000'000u);
  EXPECT_EQ(o.read, kStateLimit + 1);
  bool told = false;
  for (const HostCall& c : host_.calls_of(HostCallKind::log))
    told |= c.text.find("state too large: more than 16777216 bytes") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(save(), saved_);
  std::printf("%s: 100 MB state: %.3f s, %.1f MB above the resident size before\n", GetParam().c_str(), o.seconds,
              static_cast<double>(o.extra_bytes) / 1e6);
}

// Inside the limit, a member of millions of zeros: the JSON reader stops at
// its budget, 16 bytes a byte of text, where its tree took about 85. The
// bound here leaves room for AddressSanitizer, which keeps freed blocks (the
// buffers a growing list left) resident for a while: twice the budget and
// the text.
TEST_P(BoundedState, AHostileStateWithinTheLimitCostsAtMostTheBudget) {
  const uint64_t length = 8 * kMiB;
  const Outcome o = load_grown(R"("padding":[0)", ",0", "]", length);
  EXPECT_FALSE(o.loaded);
  EXPECT_EQ(o.read, length);
  EXPECT_LT(o.extra_bytes, 40 * length);
  EXPECT_EQ(save(), saved_);
  std::printf("%s: 8 MiB of zeros: %.3f s, %.1f MB above the resident size before\n", GetParam().c_str(), o.seconds,
              static_cast<double>(o.extra_bytes) / 1e6);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, BoundedState, ::testing::ValuesIn(ids_with_state()), plugin_id_name);

}  // namespace
}  // namespace orvane::testhost
