// The billboard: an optional POSIX shared-memory board on which plug-in
// instances publish what their editors and other processes draw (magnitude
// spectra, equalizer curves, per-band values). Any process that maps the same
// object reads it: other instances in the host, other hosts, a viewer.
//
// The board is a fixed binary format shared across processes and builds, so
// every offset below is static_assert'ed. A 256-byte header is followed by 64
// slots; an instance claims one slot at create and frees it at destroy. Each of
// a slot's three sections has its own sequence counter (a sequence lock): the
// single writer never blocks, readers never wait and never see a torn section.
//
// Every shared field is accessed through std::atomic_ref (lock-free, hence
// address-free, so it works across processes). Sequence counters, the
// generation and the request flags change only by sequentially consistent
// read-modify-write operations.
//
// A process attaches at most once (billboard_init, from the CLAP entry's init)
// and keeps the mapping for its lifetime: nothing here unmaps the process's
// board or unlinks an object. The functions that take a `const Billboard*`
// treat null as "no board" and then do nothing (or answer none); the plug-ins
// pass billboard_attached(), tests and tools pass boards of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "common/dsp/analysis/fft.h"

namespace orvane {

inline constexpr uint32_t kBillboardMagic = 0x56524f5a;  // "ZORV" in memory order
inline constexpr uint32_t kBillboardVersion = 1;
inline constexpr uint32_t kBillboardSlotCount = 64;
inline constexpr size_t kBillboardSize = 335616;
inline constexpr uint32_t kSpectrumCapacity = 1024;
inline constexpr uint32_t kCurveCapacity = 64;
inline constexpr uint32_t kBandValuesCapacity = 8;
// A slot index meaning "no slot" (and, for the peer listing, "exclude none").
inline constexpr uint32_t kNoBillboardSlot = 0xffffffff;

// A slot's content flags: what its owner publishes.
inline constexpr uint32_t kContentSpectrum = 1u << 0;
inline constexpr uint32_t kContentCurve = 1u << 1;
inline constexpr uint32_t kContentBandValues = 1u << 2;

// The header's request flags, set by editors while they are open. Spectrum
// publishers write nothing while kRequestSpectrum is clear.
inline constexpr uint32_t kRequestSpectrum = 1u << 0;
inline constexpr uint32_t kRequestCompressorEditor = 1u << 1;
inline constexpr uint32_t kRequestBandValues = 1u << 2;

// ---- the shared layout -------------------------------------------------------------

// One equalizer band as drawn by a curve reader. Default: the neutral record
// that fills every unpublished position.
struct CurveBand {
  float freq = 1000.0f;  // hertz
  float gain = 0.0f;     // decibels
  float q = 1.0f;
  uint8_t enabled = 0;  // 1 for every published band
  uint8_t type = 0;     // filter-type value, 0..255
  uint8_t slope = 0;    // slope value, 0..255
  uint8_t reserved = 0;
};

// Magnitudes in decibels, `count` of them valid.
struct SpectrumSection {
  uint64_t count = 0;
  std::array<float, kSpectrumCapacity> values{};
};

// Published bands packed from record 0; the rest neutral.
struct CurveSection {
  uint64_t count = 0;
  std::array<CurveBand, kCurveCapacity> bands{};
};

// One value per band of the owner.
struct BandValuesSection {
  uint64_t count = 0;
  std::array<float, kBandValuesCapacity> values{};
};

struct BillboardHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t capacity;  // 64, written at creation, read by nobody
  uint32_t reserved0;
  uint32_t request_flags;
  uint32_t reserved1;
  uint64_t generation;  // +1 at every claim and every release
  uint8_t reserved2[224];
};

struct BillboardSlot {
  uint32_t in_use;  // 0 free, 1 claimed
  uint32_t reserved0;
  uint64_t instance_id;
  uint32_t kind;
  uint32_t reserved1;
  uint32_t reserved_word;  // 0 at claim; copied into listing records
  uint32_t content_flags;
  uint64_t reserved2;
  uint64_t spectrum_seq;
  SpectrumSection spectrum;
  uint64_t curve_seq;
  CurveSection curve;
  uint64_t band_values_seq;
  BandValuesSection band_values;
};

struct BillboardLayout {
  BillboardHeader header;
  BillboardSlot slots[kBillboardSlotCount];
};

// ---- records and handles ------------------------------------------------------------

// An instance's record of its own slot (held by the instance, copied into its
// processor at activate), or one result of a listing (all copies absent).
struct BillboardEntry {
  std::optional<SpectrumSection> spectrum;       // present and zero for a claim
  std::optional<BandValuesSection> band_values;  // absent
  std::optional<CurveSection> curve;             // the initial curve, if the claim had one
  uint32_t slot_index = kNoBillboardSlot;
  uint32_t reserved = 0;
  uint32_t content_flags = 0;
  uint8_t kind = 0;
};

// A mapped board. The mapping is not owned: the process's board lives as long
// as the process.
struct Billboard {
  std::string name;
  BillboardLayout* layout = nullptr;
  size_t length = 0;
};

// What a plug-in's hooks name to claim a slot at create:
//   .billboard = BillboardClaim{.kind = ..., .content_flags = ..., .with_initial_curve = ...},
// with_initial_curve writes a curve of count 0 and 64 neutral bands.
struct BillboardClaim {
  uint8_t kind = 0;
  uint32_t content_flags = 0;
  bool with_initial_curve = false;
};

// ---- attaching ---------------------------------------------------------------------

// Maps an existing object of at least `size` bytes, read-write and shared.
Result<Billboard> billboard_open(std::string_view name, size_t size);

// Creates a new object (mode 0600; fails when one exists), sizes and maps it.
// The object outlives the process.
Result<Billboard> billboard_create(std::string_view name, size_t size);

// Maps the named board: an existing object when its header has our magic and
// version (its slots are kept), else a new object with a fresh header and
// zeroed slots. Touches no process-wide state.
Result<Billboard> billboard_attach(std::string_view name);

// Attaches the process to the named board, once per process: the name is
// recorded first, so any second call fails ("billboard already initialised"),
// also after a failed first one. Main thread (the CLAP entry's init).
Result<void> billboard_init(std::string_view name);

// The process's board, or null when none is attached. Any thread.
const Billboard* billboard_attached();

// ---- slots (host main thread) ---------------------------------------------------------

// Claims the first free slot for an instance, writes its id, kind, content
// flags, an empty spectrum and (when given) the initial curve. None when
// there is no board or no free slot.
std::optional<BillboardEntry> billboard_claim_slot(const Billboard* board, uint64_t instance_id, uint8_t kind,
                                                   uint32_t content_flags,
                                                   const std::optional<CurveSection>& initial_curve);

// Frees the entry's slot if it is still claimed under instance_id; the slot's
// contents stay. Anything else (another owner there now, a free slot, no
// board) is left alone.
void billboard_release_slot(const Billboard* board, const BillboardEntry& entry, uint64_t instance_id);

// ---- publishing (the owner's audio thread; no allocation, no lock) ----------------------

// True when a spectrum written now would be read: a board, a slot, the entry's
// spectrum content bit and the spectrum request flag.
bool billboard_spectrum_wanted(const Billboard* board, const BillboardEntry& entry);

// Sequence-lock write of up to 1,024 values, only when billboard_spectrum_wanted.
// True when written.
bool billboard_publish_spectrum(const Billboard* board, const BillboardEntry& entry, std::span<const float> values);

// Sequence-lock write of the whole curve: the bands whose `enabled` is set,
// packed from record 0 (at most 64), published with enabled = 1; neutral
// records after them; count = the number packed. Needs a board, a slot and
// the entry's curve content bit; ignores the request flags. True when written.
bool billboard_publish_curve(const Billboard* board, const BillboardEntry& entry, std::span<const CurveBand> bands);

// Sequence-lock write of one value per band (at most 8; count = how many),
// only when there is a board, a slot, the entry's band-values content bit and
// the band-values request flag. True when written.
bool billboard_publish_band_values(const Billboard* board, const BillboardEntry& entry, std::span<const float> values);

// A band record from parameter values: type and slope clamped to 0..255 and
// truncated (NaN gives 0), enabled = 1.
CurveBand make_curve_band(double freq, double gain, double q, double type, double slope);

// The spectrum step of an engine, once per processed block after its output is
// rendered: when the board wants a spectrum from this entry, the magnitudes of
// the whole block's DFT (bins 0 to min(frames, 1024) - 1) in decibels,
// max(20 log10 m, -90) or -90 for m <= 1e-8, go to the entry's slot. Blocks of
// 0 frames or longer than the processor's size publish nothing. No allocation.
// True when written.
bool publish_block_spectrum(const Billboard* board, const std::optional<BillboardEntry>& entry, FftProcessor& fft,
                            const float* mono, uint32_t frames);
// The same on the process's board.
bool publish_block_spectrum(const std::optional<BillboardEntry>& entry, FftProcessor& fft, const float* mono,
                            uint32_t frames);

// The spectrum step's state in an engine's processor, built at activate (off
// the audio thread) from the instance's entry: an FFT of the activation's
// longest block (at most kFftMaxSize) and a mono buffer as long. An instance
// without a slot never publishes, so it gets neither.
//
// Per block, on the audio thread:
//   if (spectrum.wanted(frames)) { mix the output into spectrum.mono(); spectrum.publish(frames); }
class SpectrumPublisher {
 public:
  SpectrumPublisher(const std::optional<BillboardEntry>& entry, uint32_t max_frames);

  // True when a block of `frames` would be published on the process's board
  // now; the engine forms its mono mix only then.
  bool wanted(uint32_t frames) const;
  // Room for the mono mix of the longest block.
  float* mono() { return mono_.data(); }
  // Publishes the spectrum of mono()[0 .. frames).
  bool publish(uint32_t frames);

 private:
  std::optional<BillboardEntry> entry_;
  std::optional<FftProcessor> fft_;
  std::vector<float> mono_;
};

// ---- reading (any thread, any process; never waits) ----------------------------------

// Every claimed slot of the instrument group (kinds 1 to 10), in index order,
// with its kind. None without a board.
std::optional<std::vector<BillboardEntry>> billboard_list_slots(const Billboard* board);

// Every claimed slot of the equalizer group (kind 0 and kinds above 10) except
// `own_slot` (kNoBillboardSlot excludes none), in index order, recorded with
// kind 0. None without a board.
std::optional<std::vector<BillboardEntry>> billboard_list_peer_slots(const Billboard* board, uint32_t own_slot);

// (slot index, curve band count) per listed entry: the count read under the
// curve's sequence lock, 0 when the entry has no curve content bit, when the
// section is being written, or without a board.
std::vector<std::pair<uint32_t, uint64_t>> billboard_peer_curve_counts(const Billboard* board,
                                                                       std::span<const BillboardEntry> entries);

// Sequence-lock reads of one slot's sections: none while the section is being
// written (or changed during the copy), without a board or for an index past
// the board. Counts are clamped to the section's capacity; values past the
// count are zero (neutral bands for the curve).
std::optional<SpectrumSection> billboard_read_spectrum(const Billboard* board, uint32_t slot);
std::optional<CurveSection> billboard_read_curve(const Billboard* board, uint32_t slot);
std::optional<BandValuesSection> billboard_read_band_values(const Billboard* board, uint32_t slot);

// The header's generation: a reader lists again when it changed.
uint64_t billboard_generation(const Billboard* board);

// ---- request flags (editors) -----------------------------------------------------------

uint32_t billboard_request_flags(const Billboard* board);
void billboard_set_request_flags(const Billboard* board, uint32_t bits);
void billboard_clear_request_flags(const Billboard* board, uint32_t bits);

}  // namespace orvane
