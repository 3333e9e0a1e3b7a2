#include "common/framework/billboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common/base/numeric.h"

namespace orvane {

// ---- the binary layout ----------------------------------------------------------------

static_assert(std::is_standard_layout_v<BillboardLayout> && std::is_trivially_copyable_v<BillboardLayout>);

static_assert(sizeof(CurveBand) == 16);
static_assert(offsetof(CurveBand, freq) == 0 && offsetof(CurveBand, gain) == 4 && offsetof(CurveBand, q) == 8);
static_assert(offsetof(CurveBand, enabled) == 12 && offsetof(CurveBand, type) == 13);
static_assert(offsetof(CurveBand, slope) == 14 && offsetof(CurveBand, reserved) == 15);

static_assert(sizeof(SpectrumSection) == 4104 && offsetof(SpectrumSection, values) == 8);
static_assert(sizeof(CurveSection) == 1032 && offsetof(CurveSection, bands) == 8);
static_assert(sizeof(BandValuesSection) == 40 && offsetof(BandValuesSection, values) == 8);

static_assert(sizeof(BillboardHeader) == 256);
static_assert(offsetof(BillboardHeader, magic) == 0 && offsetof(BillboardHeader, version) == 4);
static_assert(offsetof(BillboardHeader, capacity) == 8 && offsetof(BillboardHeader, reserved0) == 12);
static_assert(offsetof(BillboardHeader, request_flags) == 16 && offsetof(BillboardHeader, reserved1) == 20);
static_assert(offsetof(BillboardHeader, generation) == 24 && offsetof(BillboardHeader, reserved2) == 32);

static_assert(sizeof(BillboardSlot) == 5240);
static_assert(offsetof(BillboardSlot, in_use) == 0 && offsetof(BillboardSlot, reserved0) == 4);
static_assert(offsetof(BillboardSlot, instance_id) == 8 && offsetof(BillboardSlot, kind) == 16);
static_assert(offsetof(BillboardSlot, reserved1) == 20 && offsetof(BillboardSlot, reserved_word) == 24);
static_assert(offsetof(BillboardSlot, content_flags) == 28 && offsetof(BillboardSlot, reserved2) == 32);
static_assert(offsetof(BillboardSlot, spectrum_seq) == 40 && offsetof(BillboardSlot, spectrum) == 48);
static_assert(offsetof(BillboardSlot, spectrum) + offsetof(SpectrumSection, values) == 56);
static_assert(offsetof(BillboardSlot, curve_seq) == 4152 && offsetof(BillboardSlot, curve) == 4160);
static_assert(offsetof(BillboardSlot, curve) + offsetof(CurveSection, bands) == 4168);
static_assert(offsetof(BillboardSlot, band_values_seq) == 5192 && offsetof(BillboardSlot, band_values) == 5200);
static_assert(offsetof(BillboardSlot, band_values) + offsetof(BandValuesSection, values) == 5208);

static_assert(offsetof(BillboardLayout, slots) == 256);
static_assert(sizeof(BillboardLayout) == kBillboardSize);
static_assert(kBillboardSize == 256 + kBillboardSlotCount * 5240);

// Shared across processes: only lock-free atomics are address-free.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<float>::is_always_lock_free && std::atomic_ref<uint8_t>::is_always_lock_free);

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kSeqCst = std::memory_order_seq_cst;

// Every access to the mapping goes through these, so that concurrent access by
// other threads and processes is a well-defined atomic access.
template <typename T>
std::atomic_ref<T> shared(T& field) {
  return std::atomic_ref<T>(field);
}
template <typename T>
T load(T& field, std::memory_order order = kRelaxed) {
  return std::atomic_ref<T>(field).load(order);
}
template <typename T>
void store(T& field, T value, std::memory_order order = kRelaxed) {
  std::atomic_ref<T>(field).store(value, order);
}

// Sequence-lock write (one writer per section): the counter turns odd, the
// section is written, the counter turns even. The release fence keeps the
// section's stores after the first increment for a reader that sees any of
// them (it then also sees the odd counter, or a later one). A counter that is
// odd already (its last writer died mid-write, or the board holds foreign
// bytes) moves on by two, so that it is odd during this write and even after
// it; moving by one would leave it odd after every write of the section's
// next owner, and readers would never accept the section again.
template <typename Write>
void seqlock_write(uint64_t& seq, Write&& write) {
  const bool left_mid_write = (shared(seq).load(kRelaxed) & 1) != 0;
  shared(seq).fetch_add(left_mid_write ? 2 : 1, kSeqCst);
  std::atomic_thread_fence(std::memory_order_release);
  write();
  shared(seq).fetch_add(1, kSeqCst);
}

// Sequence-lock read: false (copy discarded) when the counter was odd or moved
// during the copy. Never waits or retries; readers try again at their next tick.
template <typename Read>
bool seqlock_read(uint64_t& seq, Read&& read) {
  const uint64_t before = shared(seq).load(std::memory_order_acquire);
  if ((before & 1) != 0) return false;
  read();
  std::atomic_thread_fence(std::memory_order_acquire);
  return shared(seq).load(kRelaxed) == before;
}

BillboardSlot* slot_of(const Billboard* board, uint32_t index) {
  if (board == nullptr || board->layout == nullptr || index >= kBillboardSlotCount) return nullptr;
  return &board->layout->slots[index];
}

void write_band(CurveBand& dst, const CurveBand& src) {
  store(dst.freq, src.freq);
  store(dst.gain, src.gain);
  store(dst.q, src.q);
  store(dst.enabled, src.enabled);
  store(dst.type, src.type);
  store(dst.slope, src.slope);
  store(dst.reserved, src.reserved);
}

CurveBand read_band(CurveBand& src) {
  CurveBand b;
  b.freq = load(src.freq);
  b.gain = load(src.gain);
  b.q = load(src.q);
  b.enabled = load(src.enabled);
  b.type = load(src.type);
  b.slope = load(src.slope);
  b.reserved = load(src.reserved);
  return b;
}

// Counts come from another process and may be anything: never copy past the
// section's array.
uint64_t clamped_count(uint64_t& count, uint32_t capacity) { return std::min<uint64_t>(load(count), capacity); }

// ---- system calls -----------------------------------------------------------------

// "{text} (os error {code})"
std::string os_error(int code) {
  char buf[256];
  const char* text = strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Error call_failed(const char* call, std::string_view name, int code) {
  return make_error(std::string(call) + "(" + std::string(name) + ") failed: " + os_error(code));
}

// A failure of billboard_open or billboard_create with the failed call's errno
// (0 when no system call failed), so attaching can tell "already exists" apart.
struct Failure {
  Error error;
  int code = 0;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  Failure failure;
};

std::optional<Failure> check_name(std::string_view name) {
  const size_t nul = name.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return Failure{make_error("nul byte found in provided data at position: " + std::to_string(nul)), 0};
}

Outcome<Billboard> map_descriptor(int fd, std::string_view name, size_t size) {
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int code = errno;
  if (base == MAP_FAILED) return {std::nullopt, {call_failed("mmap", name, code), code}};
  return {Billboard{std::string(name), static_cast<BillboardLayout*>(base), size}, {}};
}

Outcome<Billboard> open_object(std::string_view name, size_t size) {
  if (auto bad = check_name(name)) return {std::nullopt, *bad};
  const std::string path(name);
  // O_RDWR alone: opening never creates, and the mode is not used.
  const int fd = shm_open(path.c_str(), O_RDWR, 0);
  if (fd < 0) {
    const int code = errno;
    return {std::nullopt, {call_failed("shm_open", name, code), code}};
  }
  // A shorter object would fault on first access past its end.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int code = errno;
    close(fd);
    return {std::nullopt, {call_failed("fstat", name, code), code}};
  }
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size) {
    close(fd);
    return {std::nullopt,
            {make_error("billboard object too small: expected " + std::to_string(size) + " bytes, got " +
                        std::to_string(st.st_size)),
             0}};
  }
  Outcome<Billboard> mapped = map_descriptor(fd, name, size);
  close(fd);
  return mapped;
}

Outcome<Billboard> create_object(std::string_view name, size_t size) {
  if (auto bad = check_name(name)) return {std::nullopt, *bad};
  const std::string path(name);
  // Owner only: the board carries nothing another user should write.
  const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    const int code = errno;
    return {std::nullopt, {call_failed("shm_open", name, code), code}};
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int code = errno;
    close(fd);
    shm_unlink(path.c_str());
    return {std::nullopt, {call_failed("ftruncate", name, code), code}};
  }
  Outcome<Billboard> mapped = map_descriptor(fd, name, size);
  close(fd);
  if (!mapped.value) shm_unlink(path.c_str());
  return mapped;
}

std::string hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// The header check of an existing board; unmaps it when refused.
Result<Billboard> checked(Billboard board) {
  BillboardHeader& h = board.layout->header;
  const uint32_t magic = load(h.magic, std::memory_order_acquire);
  const uint32_t version = load(h.version);
  if (magic != kBillboardMagic) {
    munmap(board.layout, board.length);
    return make_error("billboard magic mismatch: expected " + hex8(kBillboardMagic) + ", got " + hex8(magic));
  }
  if (version != kBillboardVersion) {
    munmap(board.layout, board.length);
    return make_error("billboard version mismatch: expected " + std::to_string(kBillboardVersion) + ", got " +
                      std::to_string(version));
  }
  return board;
}

// A fresh object: zeroed slots and header, then the identifying words, the
// magic last, so that a process opening the object meanwhile either refuses
// it or sees a complete header.
void initialise(Billboard& board) {
  auto* bytes = reinterpret_cast<unsigned char*>(board.layout);
  std::memset(bytes + sizeof(BillboardHeader), 0, kBillboardSize - sizeof(BillboardHeader));
  BillboardHeader& h = board.layout->header;
  std::memset(bytes + offsetof(BillboardHeader, reserved0), 0,
              sizeof(BillboardHeader) - offsetof(BillboardHeader, reserved0));
  store(h.version, kBillboardVersion);
  store(h.capacity, kBillboardSlotCount);
  store(h.magic, kBillboardMagic, std::memory_order_release);
}

// The process-wide cells, each set once and never cleared.
std::atomic<const std::string*> g_name{nullptr};
std::atomic<const Billboard*> g_board{nullptr};

bool in_instrument_group(uint32_t kind) { return kind >= 1 && kind <= 10; }
bool in_equalizer_group(uint32_t kind) { return kind == 0 || kind > 10; }

}  // namespace

// ---- attaching ---------------------------------------------------------------------

Result<Billboard> billboard_open(std::string_view name, size_t size) {
  Outcome<Billboard> r = open_object(name, size);
  if (!r.value) return r.failure.error;
  return std::move(*r.value);
}

Result<Billboard> billboard_create(std::string_view name, size_t size) {
  Outcome<Billboard> r = create_object(name, size);
  if (!r.value) return r.failure.error;
  return std::move(*r.value);
}

Result<Billboard> billboard_attach(std::string_view name) {
  Outcome<Billboard> opened = open_object(name, kBillboardSize);
  if (opened.value) return checked(std::move(*opened.value));
  Outcome<Billboard> created = create_object(name, kBillboardSize);
  if (created.value) {
    initialise(*created.value);
    return std::move(*created.value);
  }
  if (created.failure.code == EEXIST) {
    // The object is there: either it was refused above (too small, not
    // ours to open), which the open error says, or another process created it
    // between the two calls, in which case it is opened now.
    if (opened.failure.code != ENOENT) return opened.failure.error;
    Outcome<Billboard> again = open_object(name, kBillboardSize);
    if (again.value) return checked(std::move(*again.value));
    return again.failure.error;
  }
  return created.failure.error;
}

Result<void> billboard_init(std::string_view name) {
  auto* recorded = new std::string(name);
  const std::string* expected = nullptr;
  if (!g_name.compare_exchange_strong(expected, recorded, std::memory_order_acq_rel)) {
    delete recorded;
    return make_error("billboard already initialised");
  }
  Result<Billboard> board = billboard_attach(*recorded);
  if (!board) return make_error(board.error());
  auto* cell = new Billboard(std::move(*board));
  const Billboard* none = nullptr;
  if (!g_board.compare_exchange_strong(none, cell, std::memory_order_acq_rel)) {
    munmap(cell->layout, cell->length);
    delete cell;
    return make_error("billboard mapping already set");
  }
  return {};
}

const Billboard* billboard_attached() { return g_board.load(std::memory_order_acquire); }

// ---- slots ---------------------------------------------------------------------------

std::optional<BillboardEntry> billboard_claim_slot(const Billboard* board, uint64_t instance_id, uint8_t kind,
                                                   uint32_t content_flags,
                                                   const std::optional<CurveSection>& initial_curve) {
  if (board == nullptr || board->layout == nullptr) return std::nullopt;
  BillboardLayout& layout = *board->layout;
  for (uint32_t index = 0; index < kBillboardSlotCount; ++index) {
    BillboardSlot& slot = layout.slots[index];
    // The slot is taken by a compare-and-swap of in_use, so that two claimers
    // (threads or processes) never share a slot. The fields are written after
    // it: before the swap the slot is not ours to write. A listing that runs
    // between the swap and the end of the claim may record the previous
    // owner's kind and flags for this slot; the claim ends by moving the
    // generation, and readers list again whenever the generation moved since
    // their last listing, so such a record lives at most one tick. Owner
    // data (sections) are behind their sequence locks and never torn.
    uint32_t free_value = 0;
    if (!shared(slot.in_use).compare_exchange_strong(free_value, 1, kSeqCst)) continue;

    store(slot.instance_id, instance_id);
    store(slot.kind, static_cast<uint32_t>(kind));
    store(slot.reserved_word, 0u);
    store(slot.content_flags, content_flags);
    seqlock_write(slot.spectrum_seq, [&] {
      store(slot.spectrum.count, uint64_t{0});
      for (float& v : slot.spectrum.values) store(v, 0.0f);
    });
    // A band-values publisher starts from none, not from the values a former
    // owner of the slot left there.
    if ((content_flags & kContentBandValues) != 0) {
      seqlock_write(slot.band_values_seq, [&] {
        store(slot.band_values.count, uint64_t{0});
        for (float& v : slot.band_values.values) store(v, 0.0f);
      });
    }
    BillboardEntry entry;
    entry.spectrum = SpectrumSection{};
    if (initial_curve) {
      CurveSection curve = *initial_curve;
      curve.count = std::min<uint64_t>(curve.count, kCurveCapacity);
      seqlock_write(slot.curve_seq, [&] {
        store(slot.curve.count, curve.count);
        for (uint32_t i = 0; i < kCurveCapacity; ++i) write_band(slot.curve.bands[i], curve.bands[i]);
      });
      entry.curve = curve;
    }
    shared(layout.header.generation).fetch_add(1, kSeqCst);
    entry.slot_index = index;
    entry.reserved = 0;
    entry.content_flags = content_flags;
    entry.kind = kind;
    return entry;
  }
  return std::nullopt;
}

void billboard_release_slot(const Billboard* board, const BillboardEntry& entry, uint64_t instance_id) {
  // By the recorded index, never by searching for the id: ids are unique only
  // within one process, and another process's instance may hold the same one.
  BillboardSlot* slot = slot_of(board, entry.slot_index);
  if (slot == nullptr) return;
  if (load(slot->instance_id, std::memory_order_acquire) != instance_id) return;
  uint32_t claimed = 1;
  if (shared(slot->in_use).compare_exchange_strong(claimed, 0, kSeqCst)) {
    shared(board->layout->header.generation).fetch_add(1, kSeqCst);
  }
}

// ---- publishing ------------------------------------------------------------------------

bool billboard_spectrum_wanted(const Billboard* board, const BillboardEntry& entry) {
  if (slot_of(board, entry.slot_index) == nullptr) return false;
  if ((entry.content_flags & kContentSpectrum) == 0) return false;
  return (load(board->layout->header.request_flags) & kRequestSpectrum) != 0;
}

bool billboard_publish_spectrum(const Billboard* board, const BillboardEntry& entry, std::span<const float> values) {
  if (!billboard_spectrum_wanted(board, entry)) return false;
  BillboardSlot& slot = *slot_of(board, entry.slot_index);
  const size_t n = std::min<size_t>(values.size(), kSpectrumCapacity);
  seqlock_write(slot.spectrum_seq, [&] {
    for (size_t i = 0; i < n; ++i) store(slot.spectrum.values[i], values[i]);
    store(slot.spectrum.count, static_cast<uint64_t>(n));
  });
  return true;
}

bool billboard_publish_band_values(const Billboard* board, const BillboardEntry& entry, std::span<const float> values) {
  BillboardSlot* slot = slot_of(board, entry.slot_index);
  if (slot == nullptr || (entry.content_flags & kContentBandValues) == 0) return false;
  if ((load(board->layout->header.request_flags) & kRequestBandValues) == 0) return false;
  const size_t n = std::min<size_t>(values.size(), kBandValuesCapacity);
  seqlock_write(slot->band_values_seq, [&] {
    for (size_t i = 0; i < n; ++i) store(slot->band_values.values[i], values[i]);
    for (size_t i = n; i < kBandValuesCapacity; ++i) store(slot->band_values.values[i], 0.0f);
    store(slot->band_values.count, static_cast<uint64_t>(n));
  });
  return true;
}

bool billboard_publish_curve(const Billboard* board, const BillboardEntry& entry, std::span<const CurveBand> bands) {
  BillboardSlot* slot = slot_of(board, entry.slot_index);
  if (slot == nullptr || (entry.content_flags & kContentCurve) == 0) return false;
  seqlock_write(slot->curve_seq, [&] {
    uint32_t packed = 0;
    for (const CurveBand& band : bands) {
      if (band.enabled == 0) continue;
      if (packed == kCurveCapacity) break;
      CurveBand published = band;
      published.enabled = 1;
      published.reserved = 0;
      write_band(slot->curve.bands[packed++], published);
    }
    for (uint32_t i = packed; i < kCurveCapacity; ++i) write_band(slot->curve.bands[i], CurveBand{});
    store(slot->curve.count, static_cast<uint64_t>(packed));
  });
  return true;
}

CurveBand make_curve_band(double freq, double gain, double q, double type, double slope) {
  CurveBand band;
  band.freq = static_cast<float>(freq);
  band.gain = static_cast<float>(gain);
  band.q = static_cast<float>(q);
  band.enabled = 1;
  band.type = saturating_cast<uint8_t>(type);
  band.slope = saturating_cast<uint8_t>(slope);
  return band;
}

bool publish_block_spectrum(const Billboard* board, const std::optional<BillboardEntry>& entry, FftProcessor& fft,
                            const float* mono, uint32_t frames) {
  // Checked first: while nobody looks, the block costs no transform.
  if (!entry || !billboard_spectrum_wanted(board, *entry)) return false;
  // A host that sends a longer block than it promised at activate gets no
  // spectrum for it rather than a fatal error.
  if (frames == 0 || frames > fft.size()) return false;
  const uint32_t n = std::min(frames, kSpectrumCapacity);
  std::array<float, kSpectrumCapacity> values;
  fft_forward(fft, mono, frames, values.data(), n);
  for (uint32_t k = 0; k < n; ++k) {
    const double m = values[k];
    values[k] = m > 1e-8 ? static_cast<float>(std::max(20.0 * std::log10(m), -90.0)) : -90.0f;
  }
  return billboard_publish_spectrum(board, *entry, std::span<const float>(values.data(), n));
}

bool publish_block_spectrum(const std::optional<BillboardEntry>& entry, FftProcessor& fft, const float* mono,
                            uint32_t frames) {
  return publish_block_spectrum(billboard_attached(), entry, fft, mono, frames);
}

SpectrumPublisher::SpectrumPublisher(const std::optional<BillboardEntry>& entry, uint32_t max_frames) {
  if (!entry || (entry->content_flags & kContentSpectrum) == 0) return;
  const uint32_t size = std::min(max_frames, kFftMaxSize);
  entry_ = entry;
  fft_.emplace(size);
  mono_.assign(size, 0.0f);
}

bool SpectrumPublisher::wanted(uint32_t frames) const {
  if (!entry_ || frames == 0 || frames > mono_.size()) return false;
  return billboard_spectrum_wanted(billboard_attached(), *entry_);
}

bool SpectrumPublisher::publish(uint32_t frames) {
  if (!fft_) return false;
  return publish_block_spectrum(entry_, *fft_, mono_.data(), frames);
}

// ---- reading -----------------------------------------------------------------------------

namespace {

template <typename Keep>
std::optional<std::vector<BillboardEntry>> list(const Billboard* board, Keep&& keep) {
  if (board == nullptr || board->layout == nullptr) return std::nullopt;
  std::vector<BillboardEntry> out;
  for (uint32_t index = 0; index < kBillboardSlotCount; ++index) {
    BillboardSlot& slot = board->layout->slots[index];
    if (load(slot.in_use, std::memory_order_acquire) == 0) continue;
    const uint32_t kind = load(slot.kind);
    std::optional<uint8_t> recorded = keep(index, kind);
    if (!recorded) continue;
    BillboardEntry e;
    e.slot_index = index;
    e.reserved = load(slot.reserved_word);
    e.content_flags = load(slot.content_flags);
    e.kind = *recorded;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::optional<std::vector<BillboardEntry>> billboard_list_slots(const Billboard* board) {
  return list(board, [](uint32_t, uint32_t kind) -> std::optional<uint8_t> {
    if (!in_instrument_group(kind)) return std::nullopt;
    return static_cast<uint8_t>(kind);
  });
}

std::optional<std::vector<BillboardEntry>> billboard_list_peer_slots(const Billboard* board, uint32_t own_slot) {
  return list(board, [own_slot](uint32_t index, uint32_t kind) -> std::optional<uint8_t> {
    if (index == own_slot || !in_equalizer_group(kind)) return std::nullopt;
    return uint8_t{0};
  });
}

std::vector<std::pair<uint32_t, uint64_t>> billboard_peer_curve_counts(const Billboard* board,
                                                                       std::span<const BillboardEntry> entries) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  out.reserve(entries.size());
  for (const BillboardEntry& e : entries) {
    uint64_t count = 0;
    BillboardSlot* slot = slot_of(board, e.slot_index);
    if (slot != nullptr && (e.content_flags & kContentCurve) != 0) {
      uint64_t seen = 0;
      if (seqlock_read(slot->curve_seq, [&] { seen = clamped_count(slot->curve.count, kCurveCapacity); })) {
        count = seen;
      }
    }
    out.emplace_back(e.slot_index, count);
  }
  return out;
}

std::optional<SpectrumSection> billboard_read_spectrum(const Billboard* board, uint32_t index) {
  BillboardSlot* slot = slot_of(board, index);
  if (slot == nullptr) return std::nullopt;
  SpectrumSection copy;
  const bool ok = seqlock_read(slot->spectrum_seq, [&] {
    copy.count = clamped_count(slot->spectrum.count, kSpectrumCapacity);
    for (uint64_t i = 0; i < copy.count; ++i) copy.values[i] = load(slot->spectrum.values[i]);
  });
  if (!ok) return std::nullopt;
  return copy;
}

std::optional<CurveSection> billboard_read_curve(const Billboard* board, uint32_t index) {
  BillboardSlot* slot = slot_of(board, index);
  if (slot == nullptr) return std::nullopt;
  CurveSection copy;
  const bool ok = seqlock_read(slot->curve_seq, [&] {
    copy.count = clamped_count(slot->curve.count, kCurveCapacity);
    for (uint64_t i = 0; i < copy.count; ++i) copy.bands[i] = read_band(slot->curve.bands[i]);
  });
  if (!ok) return std::nullopt;
  return copy;
}

std::optional<BandValuesSection> billboard_read_band_values(const Billboard* board, uint32_t index) {
  BillboardSlot* slot = slot_of(board, index);
  if (slot == nullptr) return std::nullopt;
  BandValuesSection copy;
  const bool ok = seqlock_read(slot->band_values_seq, [&] {
    copy.count = clamped_count(slot->band_values.count, kBandValuesCapacity);
    for (uint64_t i = 0; i < copy.count; ++i) copy.values[i] = load(slot->band_values.values[i]);
  });
  if (!ok) return std::nullopt;
  return copy;
}

uint64_t billboard_generation(const Billboard* board) {
  if (board == nullptr || board->layout == nullptr) return 0;
  return shared(board->layout->header.generation).load(kSeqCst);
}

// ---- request flags -------------------------------------------------------------------------

uint32_t billboard_request_flags(const Billboard* board) {
  if (board == nullptr || board->layout == nullptr) return 0;
  return shared(board->layout->header.request_flags).load(kSeqCst);
}

void billboard_set_request_flags(const Billboard* board, uint32_t bits) {
  if (board == nullptr || board->layout == nullptr) return;
  shared(board->layout->header.request_flags).fetch_or(bits, kSeqCst);
}

void billboard_clear_request_flags(const Billboard* board, uint32_t bits) {
  if (board == nullptr || board->layout == nullptr) return;
  shared(board->layout->header.request_flags).fetch_and(~bits, kSeqCst);
}

}  // namespace orvane
