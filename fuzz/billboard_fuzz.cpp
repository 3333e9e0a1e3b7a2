// Fuzzes the billboard's readers on boards of any content: the board is
// shared memory that other processes write, so every word may hold anything.
// The input fills a board of the real size (see below), and every
// function that reads a board runs over it: the listings, the curve counts,
// the section reads of every slot (and of indexes past the board), the
// generation and the request flags, and the slot claim and release, which
// read the slots they search. Each answer must stay within the board's
// limits; the sanitizers watch every access.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "common/framework/billboard.h"

namespace {

using namespace orvane;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "billboard_fuzz: %s\n", what);
  std::abort();
}

std::uint32_t word_at(std::span<const std::uint8_t> data, std::size_t at) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4 && !data.empty(); ++i) w |= std::uint32_t{data[(at + i) % data.size()]} << (8 * i);
  return w;
}

bool neutral(const CurveBand& b) {
  const CurveBand n;
  return std::memcmp(&b, &n, sizeof b) == 0;
}

void check_listing(const std::optional<std::vector<BillboardEntry>>& listing, bool instruments, std::uint32_t own) {
  if (!listing) fail("no listing from a board");
  std::uint32_t previous = 0;
  bool first = true;
  for (const BillboardEntry& e : *listing) {
    if (e.slot_index >= kBillboardSlotCount) fail("a listed slot past the board");
    if (!first && e.slot_index <= previous) fail("a listing out of index order");
    if (instruments && (e.kind < 1 || e.kind > 10)) fail("an instrument listing with another kind");
    if (!instruments && (e.kind != 0 || e.slot_index == own)) fail("a peer listing with the own slot or a kind");
    if (e.spectrum || e.curve || e.band_values) fail("a listing with copied sections");
    previous = e.slot_index;
    first = false;
  }
}

void check_sections(const Billboard* board, std::uint32_t slot) {
  const bool past = slot >= kBillboardSlotCount;
  if (auto s = billboard_read_spectrum(board, slot)) {
    if (past) fail("a spectrum past the board");
    if (s->count > kSpectrumCapacity) fail("spectrum count above capacity");
    for (std::size_t i = s->count; i < kSpectrumCapacity; ++i) {
      if (s->values[i] != 0.0f) fail("a spectrum value past the count");
    }
  }
  if (auto c = billboard_read_curve(board, slot)) {
    if (past) fail("a curve past the board");
    if (c->count > kCurveCapacity) fail("curve count above capacity");
    for (std::size_t i = c->count; i < kCurveCapacity; ++i) {
      if (!neutral(c->bands[i])) fail("a band past the count is not neutral");
    }
  }
  if (auto v = billboard_read_band_values(board, slot)) {
    if (past) fail("band values past the board");
    if (v->count > kBandValuesCapacity) fail("band value count above capacity");
    for (std::size_t i = v->count; i < kBandValuesCapacity; ++i) {
      if (v->values[i] != 0.0f) fail("a band value past the count");
    }
  }
}

void check_counts(const Billboard* board, std::span<const BillboardEntry> entries) {
  const auto counts = billboard_peer_curve_counts(board, entries);
  if (counts.size() != entries.size()) fail("one count per entry");
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i].first != entries[i].slot_index) fail("a count under another slot index");
    if (counts[i].second > kCurveCapacity) fail("a curve count above capacity");
    if ((entries[i].content_flags & kContentCurve) == 0 && counts[i].second != 0) fail("a count without a curve");
  }
}

// The functions that answer "none" for no board.
void check_no_board(const Billboard* board) {
  if (billboard_list_slots(board) || billboard_list_peer_slots(board, kNoBillboardSlot)) fail("a listing of no board");
  if (billboard_read_spectrum(board, 0) || billboard_read_curve(board, 0) || billboard_read_band_values(board, 0)) {
    fail("a section of no board");
  }
  if (billboard_generation(board) != 0 || billboard_request_flags(board) != 0) fail("a header word of no board");
  if (billboard_claim_slot(board, 1, 1, kContentSpectrum, std::nullopt)) fail("a claim on no board");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // The first 256 bytes are the header and the rest repeats over the slots, so
  // an input of a header and one slot (5,240 bytes) fills all 64 slots alike;
  // an input no longer than a header repeats over the whole board.
  // One board for every run (a board this size is slow to allocate each time).
  static BillboardLayout* const layout = new BillboardLayout;
  auto* bytes = reinterpret_cast<std::uint8_t*>(layout);
  std::memset(bytes, 0, kBillboardSize);
  const std::size_t header = size > sizeof(BillboardHeader) ? sizeof(BillboardHeader) : 0;
  if (header > 0) std::memcpy(bytes, data, header);
  if (size > header) {
    const std::size_t period = size - header;
    for (std::size_t i = header; i < kBillboardSize; i += period) {
      std::memcpy(bytes + i, data + header, std::min(period, kBillboardSize - i));
    }
  }
  const Billboard board{"fuzz", layout, kBillboardSize};

  // Listings, and the curve counts of listed and of made-up entries.
  const std::uint32_t own = word_at(input, 0) % (kBillboardSlotCount + 2);
  const auto instruments = billboard_list_slots(&board);
  check_listing(instruments, true, kNoBillboardSlot);
  const auto peers = billboard_list_peer_slots(&board, own);
  check_listing(peers, false, own);
  check_listing(billboard_list_peer_slots(&board, kNoBillboardSlot), false, kNoBillboardSlot);
  check_counts(&board, *peers);
  check_counts(&board, *instruments);
  std::vector<BillboardEntry> made_up(8);
  for (std::size_t i = 0; i < made_up.size(); ++i) {
    made_up[i].slot_index = word_at(input, 4 * i + 1);
    made_up[i].content_flags = word_at(input, 4 * i + 3);
  }
  made_up[0].slot_index = kNoBillboardSlot;
  check_counts(&board, made_up);

  // Every slot's sections, and indexes past the board.
  for (std::uint32_t slot = 0; slot < kBillboardSlotCount; ++slot) check_sections(&board, slot);
  for (const std::uint32_t slot : {kBillboardSlotCount, kNoBillboardSlot, word_at(input, 7)}) {
    check_sections(&board, slot);
  }

  // Header words and request flags.
  const std::uint64_t generation = billboard_generation(&board);
  const std::uint32_t flags = billboard_request_flags(&board);
  const std::uint32_t bits = word_at(input, 2);
  billboard_set_request_flags(&board, bits);
  if (billboard_request_flags(&board) != (flags | bits)) fail("setting request flags");
  billboard_clear_request_flags(&board, bits);
  if (billboard_request_flags(&board) != (flags & ~bits)) fail("clearing request flags");

  // Publishing through listed entries (the spectrum only when wanted).
  for (const BillboardEntry& e : *peers) {
    const bool wanted = billboard_spectrum_wanted(&board, e);
    const float values[3] = {-90.0f, 0.0f, 6.0f};
    if (billboard_publish_spectrum(&board, e, values) != wanted) fail("a spectrum published against the request");
  }

  // A claim takes a slot that was free, and its release frees it again.
  std::uint32_t free_slots = 0;
  for (const BillboardSlot& slot : layout->slots) free_slots += slot.in_use == 0 ? 1 : 0;
  const std::uint64_t id = 0x0123456789abcdefu ^ word_at(input, 5);
  auto claim =
      billboard_claim_slot(&board, id, static_cast<std::uint8_t>(word_at(input, 6)), kContentCurve, CurveSection{});
  if (claim.has_value() != (free_slots > 0)) fail("a claim that does not match the free slots");
  if (claim) {
    if (claim->slot_index >= kBillboardSlotCount) fail("a claimed slot past the board");
    if (billboard_generation(&board) != generation + 1) fail("a claim that does not move the generation");
    const CurveBand band = make_curve_band(500.0, 3.0, 0.7, 2.0, 1.0);
    if (!billboard_publish_curve(&board, *claim, std::span<const CurveBand>(&band, 1))) fail("a curve not published");
    const auto curve = billboard_read_curve(&board, claim->slot_index);
    if (!curve || curve->count != 1 || curve->bands[0].freq != 500.0f) fail("a published curve reads back different");
    billboard_release_slot(&board, *claim, id);
    if (layout->slots[claim->slot_index].in_use != 0) fail("a released slot still in use");
  }

  const Billboard unmapped{"fuzz", nullptr, 0};
  check_no_board(nullptr);
  check_no_board(&unmapped);
  return 0;
}
