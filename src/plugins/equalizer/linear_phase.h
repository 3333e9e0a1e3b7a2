// The "Linear Phase" engine: the magnitude of the bands' combined response
// turned into one linear-phase FIR of 4096 taps centred on tap 2048, and the
// audio convolved with it block by block (1024 samples). It delays by 3071
// samples: 1023 of block buffering and the 2048 of the kernel's centre.
//
// The kernel is designed through transforms of 8192 points. The convolution
// runs it as four partitions of 1024 taps, each with a 2048-point spectrum:
// a block's spectrum times partition p is that block's contribution to the
// output block p blocks later, and contributions bound for the same output
// block are summed as spectra, so every block costs one forward and one
// inverse 2048-point transform (about a fifth of the work of one pair of
// 8192-point transforms) and four spectral products. Each block is
// multiplied by the kernel in use when it completes, as a single
// 8192-point overlap-add of it would be; the output differs from that only
// by float rounding.
//
// Kernel rebuilds are the expensive part (every band's response at 4097
// frequencies, the transforms). They run on the audio thread in bounded
// slices, a budget per processed frame, into a spare spectrum that replaces
// the one in use at the next convolution-block boundary; so a rebuild costs
// no block more than its slice, allocates nothing and gives the same result
// however the host cuts its blocks. After a new kernel is in, the next
// rebuild waits `hold_off` convolution blocks (about 85 ms): shapes that
// arrive meanwhile are kept and built then.
//
// Stereo runs as one complex signal (left real, right imaginary): the kernel
// is real, so both channels come out of one pair of transforms.
//
// Threads: built on the main thread at activation; everything else on the
// audio thread, without allocation or locks.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "common/dsp/analysis/complex_fft.h"
#include "plugins/equalizer/coefficients.h"

namespace orvane::equalizer {

// What the engine needs of one band. A band that is off gives all zeros.
struct EqBandShape {
  float freq = 0.0f;
  float q = 0.0f;
  float gain = 0.0f;  // total dB: the band's gain scaled, plus its dynamic gain
  uint8_t band_type = 0;
  uint8_t slope = 0;
  bool enabled = false;
  bool operator==(const EqBandShape&) const = default;
};

class LinearPhaseEngine {
 public:
  static constexpr uint32_t kSize = 8192;   // design transform and input ring length
  static constexpr uint32_t kBlock = 1024;  // convolution block, and partition length
  static constexpr uint32_t kTaps = 4096;   // kernel length
  static constexpr uint32_t kParts = kTaps / kBlock;
  static constexpr uint32_t kPartSize = 2 * kBlock;  // convolution transform length
  static constexpr uint32_t kBins = kSize / 2 + 1;
  static constexpr uint32_t kDelay = 3071;  // samples from input to output
  static constexpr uint32_t kMaxShapes = 32;
  // Rebuild work granted per processed frame, in section evaluations at one
  // frequency (the unit every step is priced in).
  static constexpr uint32_t kWorkPerFrame = 256;

  explicit LinearPhaseEngine(float sample_rate);

  // Accepts the bands' shapes: unchanged shapes (and no build owed) cost one
  // comparison; new ones start a rebuild, or wait while one runs or the
  // hold-off lasts. Cheap enough to call every block.
  void set_bands(std::span<const EqBandShape> shapes, float sample_rate);

  // Replace the samples by the engine's output. With bypass the engine runs
  // on (so it resumes without a gap) but the output is the input delayed by
  // kDelay, the latency it reports. Stereo processes the shorter length.
  void process_mono(std::span<float> x, bool bypass);
  void process_stereo(std::span<float> left, std::span<float> right, bool bypass);

  // Scales everything the engine holds of its input (the input rings, the
  // sums and outputs already under way) by `ratio`: it then runs on as if
  // its input had always been `ratio` times what it was. For a change of
  // the gain before it: its input then steps to the new level, and the
  // kernel would ring with the step.
  void scale_history(float ratio);

  // Rings and positions back to zero: the next kBlock outputs are silence.
  // The kernel, the shapes, a rebuild under way and the hold-off stay.
  void reset();

  // Inspection. The spectra of the kernel's partitions, kPartSize values
  // each, divided by kPartSize.
  std::span<const std::complex<float>> kernel_spectrum() const { return kernels_[active_]; }
  // The taps of the last kernel built; a rebuild overwrites them before its
  // kernel is in use.
  std::span<const float> taps() const { return kernel_; }
  std::span<const EqBandShape> shapes() const { return {accepted_.data(), accepted_count_}; }
  bool pending() const { return pending_; }
  bool rebuilding() const { return stage_ != Stage::Idle; }
  uint64_t hold_off() const { return hold_off_; }
  uint64_t write_pos() const { return write_pos_; }
  // The window of tap n, divided by kSize.
  float window(uint32_t n) const { return window_[n]; }

 private:
  enum class Stage : uint8_t { Idle, Design, Bins, Inverse, Forward, Ready };

  // One band designed for a rebuild: its distinct sections, evaluated once
  // and squared `squarings` times (stage counts are powers of two).
  struct Design {
    StageGroup group;
    uint32_t squarings = 0;
  };

  void start_build(float sample_rate);
  void advance_build(uint32_t frames);
  void design_step();
  uint32_t bins_step(int64_t budget);
  void inverse_step();
  void forward_step();
  void prepare_trig(float sample_rate);
  void stream(float* a, float* b, size_t n, bool bypass);
  void convolve(bool stereo);
  // The steps of convolve: the block's spectrum (in forward_'s output)
  // times the kernel in use into the sums; the inverse transform's output
  // into the output ring; a new kernel cross-faded in.
  void accumulate(uint64_t start, uint32_t kernel);
  void overlap_add(uint64_t start);
  void swap_kernels(uint32_t block, uint64_t start);
  struct Product {
    const std::complex<float>* x;
    const std::complex<float>* h;
  };
  // dst = the sum of the terms' spectral products, kPartSize bins.
  static void sum_products(std::complex<float>* dst, std::initializer_list<Product> terms);

  uint64_t hold_off_blocks_;  // max(1, floor(fs / 10240))

  // Convolution: forward_ transforms a block (its input keeps a zero second
  // half) and a rebuild's partitions; inverse_ turns the summed spectra of an
  // output block back into samples; work_ runs a rebuild's 8192-point
  // inverse transform.
  dsp::ComplexFft forward_;
  dsp::ComplexFft inverse_;
  dsp::ComplexFft work_;
  std::vector<float> input_a_, input_b_;  // kSize rings
  // The last two output blocks: the one being read and, once a block
  // completes, the next (its first sample is read in the same run).
  static constexpr uint32_t kOutputRing = 2 * kBlock;
  std::vector<float> output_a_, output_b_;
  // The second half of the last inverse transform, added to the next output
  // block (both channels as one complex signal).
  std::vector<std::complex<float>> tail_;
  // Summed spectra of the next three output blocks to be computed, from the
  // blocks already transformed: pending_spectra_[(next_spectrum_ + i) % 3]
  // holds the one i blocks after the next.
  std::array<std::vector<std::complex<float>>, kParts - 1> pending_spectra_;
  uint32_t next_spectrum_ = 0;
  std::array<std::vector<std::complex<float>>, 2> kernels_;  // in use and spare, kParts * kPartSize
  // The spectra of the last kParts blocks, block b's in history_[b % kParts]:
  // a new kernel's sums are rebuilt from them when it swaps in.
  std::array<std::vector<std::complex<float>>, kParts> history_;
  // The output block of the old kernel while a new one fades in.
  std::vector<float> faded_a_, faded_b_;
  // A kernel built from the bands is in use (not the single tap of none).
  bool built_ = false;
  uint32_t active_ = 0;
  uint64_t write_pos_ = 0;
  uint64_t read_pos_ = 0;

  std::array<EqBandShape, kMaxShapes> accepted_{};
  uint32_t accepted_count_ = 0;
  bool pending_ = true;
  uint64_t hold_off_ = 0;

  // The rebuild under way.
  Stage stage_ = Stage::Idle;
  int64_t credit_ = 0;
  std::array<EqBandShape, kMaxShapes> building_{};
  uint32_t building_count_ = 0;
  float building_rate_ = 0.0f;
  std::array<Design, kMaxShapes> designs_{};
  uint32_t design_count_ = 0;
  uint32_t cursor_design_ = 0;
  uint32_t cursor_bin_ = 0;
  std::vector<double> power_;  // kBins: |response|^2 so far
  std::vector<float> kernel_;  // kTaps: the new kernel's taps
  std::vector<float> window_;  // kTaps: Hann over 4096 taps, divided by kSize

  // cos w, sin w, cos 2w, sin 2w per bin (w = 2 pi k / kSize), and the first
  // bin at 1 Hz or more, for trig_rate_.
  std::vector<std::array<double, 4>> trig_;
  uint32_t first_bin_ = 1;
  float trig_rate_ = 0.0f;
};

}  // namespace orvane::equalizer
