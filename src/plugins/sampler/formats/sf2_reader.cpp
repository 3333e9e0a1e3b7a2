#include "plugins/sampler/formats/sf2_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <tuple>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "common/base/file_read.h"
#include "common/base/text.h"
#include "common/formats/byte_reader.h"
#include "common/formats/riff.h"
#include "plugins/sampler/formats/zone_samples.h"

namespace orvane::sampler::formats {

namespace {

using Bytes = std::span<const uint8_t>;

struct PresetHeader {
  std::string name;
  uint16_t preset = 0, bank = 0, bag = 0;
};
struct Bag {
  uint16_t gen = 0, mod = 0;
};
struct Generator {
  uint16_t op = 0;
  uint16_t amount = 0;
};
struct Modulator {
  uint16_t source = 0, destination = 0;
  int16_t amount = 0;
};
struct InstHeader {
  std::string name;
  uint16_t bag = 0;
};
struct SampleHeader {
  std::string name;
  uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0, rate = 0;
  uint8_t pitch = 60;
  int8_t correction = 0;
  uint16_t link = 0, type = 0;
};
struct Hydra {
  std::vector<PresetHeader> phdr;
  std::vector<Bag> pbag, ibag;
  std::vector<Generator> pgen, igen;
  std::vector<Modulator> pmod, imod;
  std::vector<InstHeader> inst;
  std::vector<SampleHeader> shdr;
};

std::string fourcc_text(Bytes id) {
  return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

uint32_t u32_at(Bytes b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// Sub-chunks of a LIST body: (id, data) in order.
Result<std::vector<std::pair<std::string, Bytes>>> sub_chunks(Bytes body) {
  std::vector<std::pair<std::string, Bytes>> out;
  std::size_t pos = 0;
  while (pos + 8 <= body.size()) {
    std::string id(reinterpret_cast<const char*>(body.data() + pos), 4);
    const uint32_t size = u32_at(body, pos + 4);
    pos += 8;
    if (body.size() - pos < size) return make_error(std::string(dsp::kUnexpectedEof));
    out.emplace_back(std::move(id), body.subspan(pos, size));
    pos += size;
  }
  return out;
}

template <typename T, typename F>
Result<std::vector<T>> read_records(Bytes data, std::size_t record, F&& read) {
  std::vector<T> out;
  dsp::ByteReader r(data);
  while (r.remaining() >= record) {
    T value{};
    auto ok = read(r, value);
    if (!ok) return make_error(ok.error());
    out.push_back(std::move(value));
  }
  return out;
}

#define SF2_TRY(var, expr)                          \
  auto var##_r = (expr);                            \
  if (!var##_r) return make_error(var##_r.error()); \
  var = *var##_r

Result<Hydra> parse_pdta(Bytes body) {
  Hydra h;
  auto chunks = sub_chunks(body);
  if (!chunks) return make_error(chunks.error());
  auto bag = [](dsp::ByteReader& r, Bag& b) -> Result<void> {
    auto g = r.read_u16_le();
    auto m = r.read_u16_le();
    if (!g || !m) return make_error(std::string(dsp::kUnexpectedEof));
    b = Bag{*g, *m};
    return {};
  };
  auto gen = [](dsp::ByteReader& r, Generator& g) -> Result<void> {
    auto op = r.read_u16_le();
    auto amount = r.read_u16_le();
    if (!op || !amount) return make_error(std::string(dsp::kUnexpectedEof));
    g = Generator{*op, *amount};
    return {};
  };
  auto mod = [](dsp::ByteReader& r, Modulator& m) -> Result<void> {
    auto src = r.read_u16_le();
    auto dst = r.read_u16_le();
    auto amount = r.read_u16_le();
    auto amount_src = r.read_u16_le();
    auto transform = r.read_u16_le();
    if (!src || !dst || !amount || !amount_src || !transform) return make_error(std::string(dsp::kUnexpectedEof));
    m = Modulator{*src, *dst, static_cast<int16_t>(*amount)};
    return {};
  };
  for (const auto& [id, data] : *chunks) {
    // Captured as named references: clang 14 cannot capture structured bindings.
    auto multiple = [&id = id, &data = data](std::size_t n) -> Result<void> {
      if (data.size() % n != 0) return make_error(id + " chunk size not a multiple of " + std::to_string(n));
      return {};
    };
    if (id == "phdr") {
      if (data.size() < 38) return make_error("phdr chunk too small");
      auto list = read_records<PresetHeader>(data, 38, [](dsp::ByteReader& r, PresetHeader& p) -> Result<void> {
        auto name = r.read_fixed_string(20);
        auto preset = r.read_u16_le();
        auto bank = r.read_u16_le();
        auto bag_index = r.read_u16_le();
        auto rest = r.read_bytes(12);
        if (!name || !preset || !bank || !bag_index || !rest) return make_error(std::string(dsp::kUnexpectedEof));
        p = PresetHeader{*name, *preset, *bank, *bag_index};
        return {};
      });
      if (!list) return make_error(list.error());
      h.phdr.insert(h.phdr.end(), list->begin(), list->end());
    } else if (id == "pbag" || id == "ibag") {
      if (auto ok = multiple(4); !ok) return make_error(ok.error());
      auto list = read_records<Bag>(data, 4, bag);
      if (!list) return make_error(list.error());
      auto& target = id == "pbag" ? h.pbag : h.ibag;
      target.insert(target.end(), list->begin(), list->end());
    } else if (id == "pgen" || id == "igen") {
      if (auto ok = multiple(4); !ok) return make_error(ok.error());
      auto list = read_records<Generator>(data, 4, gen);
      if (!list) return make_error(list.error());
      auto& target = id == "pgen" ? h.pgen : h.igen;
      target.insert(target.end(), list->begin(), list->end());
    } else if (id == "pmod" || id == "imod") {
      if (auto ok = multiple(10); !ok) return make_error(ok.error());
      auto list = read_records<Modulator>(data, 10, mod);
      if (!list) return make_error(list.error());
      auto& target = id == "pmod" ? h.pmod : h.imod;
      target.insert(target.end(), list->begin(), list->end());
    } else if (id == "inst") {
      if (auto ok = multiple(22); !ok) return make_error(ok.error());
      auto list = read_records<InstHeader>(data, 22, [](dsp::ByteReader& r, InstHeader& i) -> Result<void> {
        auto name = r.read_fixed_string(20);
        auto bag_index = r.read_u16_le();
        if (!name || !bag_index) return make_error(std::string(dsp::kUnexpectedEof));
        i = InstHeader{*name, *bag_index};
        return {};
      });
      if (!list) return make_error(list.error());
      h.inst.insert(h.inst.end(), list->begin(), list->end());
    } else if (id == "shdr") {
      if (auto ok = multiple(46); !ok) return make_error(ok.error());
      auto list = read_records<SampleHeader>(data, 46, [](dsp::ByteReader& r, SampleHeader& s) -> Result<void> {
        auto name = r.read_fixed_string(20);
        auto start = r.read_u32_le();
        auto end = r.read_u32_le();
        auto ls = r.read_u32_le();
        auto le = r.read_u32_le();
        auto rate = r.read_u32_le();
        auto pc = r.read_bytes(2);
        auto link = r.read_u16_le();
        auto type = r.read_u16_le();
        if (!name || !start || !end || !ls || !le || !rate || !pc || !link || !type)
          return make_error(std::string(dsp::kUnexpectedEof));
        s = SampleHeader{*name, *start, *end, *ls, *le, *rate, (*pc)[0], static_cast<int8_t>((*pc)[1]), *link, *type};
        return {};
      });
      if (!list) return make_error(list.error());
      h.shdr.insert(h.shdr.end(), list->begin(), list->end());
    }
  }
  return h;
}

// ---- samples ----

// Where the pool lies in the font's bytes: the 16-bit little-endian frames
// of "smpl" and the optional low bytes of 24-bit samples ("sm24"). Only the
// slices the chosen preset plays are ever read and turned into floats.
struct Pool {
  const Sf2Source* source = nullptr;
  uint64_t smpl_at = 0, smpl_bytes = 0;
  uint64_t sm24_at = 0, sm24_bytes = 0;
  std::size_t size() const { return static_cast<std::size_t>(smpl_bytes / 2); }
};

// Where a sample header's frames lie in the pool: the zones' slices are cut
// from there directly. A header outside the pool (or empty) stands for one
// silent frame. Every sample plays its frames on both channels: the halves
// of a stereo pair are two zones, each placed by its own pan, as the format
// sounds them whether or not their link is valid.
struct SourceFrames {
  std::size_t frames = 1;
  std::optional<std::size_t> left;  // pool position of frame 0; none: silent
  float sample_rate = 0.0f;
};

std::optional<std::pair<std::size_t, std::size_t>> pool_range(const SampleHeader& h, const Pool& pool) {
  const std::size_t n = pool.size();
  if (h.start >= n) return std::nullopt;
  const std::size_t end = std::min<std::size_t>(h.end, n);
  if (end <= h.start) return std::nullopt;
  return std::make_pair(static_cast<std::size_t>(h.start), end - h.start);
}

SourceFrames build_source(const Hydra& hy, std::size_t index, const Pool& pool) {
  const SampleHeader& h = hy.shdr[index];
  SourceFrames out;
  out.sample_rate = static_cast<float>(h.rate);
  const auto range = pool_range(h, pool);
  if (!range) return out;
  out.left = range->first;
  out.frames = range->second;
  return out;
}

// A zone's slice of the pool: its sample header's frames (a one-frame part
// at the start alone is cut apart). Zones whose slices agree (the same
// frames, loop and rate) share one sample.
struct SliceJob {
  std::size_t group = 0, zone = 0;
  SourceFrames source;
  std::size_t from = 0, to = 0;  // frames of the source
  std::optional<uint64_t> loop_start, loop_end;
  auto key() const {
    return std::make_tuple(source.left.value_or(SIZE_MAX), from, to, loop_start.value_or(UINT64_MAX),
                           loop_end.value_or(UINT64_MAX), std::bit_cast<uint32_t>(source.sample_rate));
  }
};

// The frames of one slice as floats, read from the font's bytes a stretch
// at a time, the cancel flag looked at between stretches. Nothing when the
// read fails or is cancelled.
// A slice that `target_rate` converts is measured once converted, not here.
// `frames` and `high` are buffers to cut into (any contents, any size).
// Frames [first, first + out.size()) of a slice with pool frames, as
// floats, read a stretch at a time through `high` and `low` (buffers of any
// contents), the cancel flag looked at before each.
Result<void> read_slice_frames(const SliceJob& job, const Pool& pool, uint64_t first, std::span<float> out,
                               std::vector<uint8_t>& high, std::vector<uint8_t>& low, const std::atomic<bool>* cancel) {
  // Stretches whose bytes fit a buffer the heap hands out again, not one
  // mapped (and its pages cleared) for each slice.
  constexpr std::size_t kStretch = 16384;
  const std::size_t n = out.size();
  high.resize(2 * std::min(n, kStretch));
  for (std::size_t done = 0; done < n; done += kStretch) {
    if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
    const std::size_t count = std::min(kStretch, n - done);
    const uint64_t at = *job.source.left + job.from + first + done;
    auto read = pool.source->read(pool.smpl_at + 2 * at, std::span<uint8_t>(high.data(), 2 * count));
    if (!read) return make_error(read.error());
    float* to = out.data() + done;
    if (pool.sm24_bytes == 0) {
      for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(high[2 * i] | (high[2 * i + 1] << 8)));
        to[i] = static_cast<float>(v) / 32768.0f;
      }
      continue;
    }
    // Low bytes past the end of "sm24" count as 0.
    low.assign(count, 0);
    if (at < pool.sm24_bytes) {
      const auto have = static_cast<std::size_t>(std::min<uint64_t>(count, pool.sm24_bytes - at));
      auto got = pool.source->read(pool.sm24_at + at, std::span<uint8_t>(low.data(), have));
      if (!got) return make_error(got.error());
    }
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<int16_t>(static_cast<uint16_t>(high[2 * i] | (high[2 * i + 1] << 8)));
      to[i] = static_cast<float>(static_cast<int32_t>(v) * 256 + low[i]) / 8388608.0f;
    }
  }
  return {};
}

// The length, rate and loop of a slice's sample, without its frames.
SampleData slice_header(const SliceJob& job) {
  SampleData sample;
  sample.frames = job.to - job.from;
  sample.sample_rate = job.source.sample_rate;
  sample.sample_loop_start = job.loop_start;
  sample.sample_loop_end = job.loop_end;
  return sample;
}

Result<SampleRef> cut_slice(const SliceJob& job, const Pool& pool, float target_rate, const std::atomic<bool>* cancel,
                            std::vector<float> frames, std::vector<uint8_t>& high) {
  const std::size_t n = job.to - job.from;
  frames.resize(n);
  if (!job.source.left) std::fill(frames.begin(), frames.end(), 0.0f);
  if (job.source.left) {
    std::vector<uint8_t> low;
    if (auto read = read_slice_frames(job, pool, 0, frames, high, low, cancel); !read) return make_error(read.error());
  }
  // A mono sample, its peak and RMS measured (a NaN cannot come out of the
  // pool) unless its conversion measures it.
  auto sample = std::make_shared<SampleData>();
  sample->frames = n;
  sample->sample_rate = job.source.sample_rate;
  if (!(sample->sample_rate >= 1.0f && needs_conversion(*sample, target_rate))) {
    sample = std::const_pointer_cast<SampleData>(make_sample(std::move(frames), {}, job.source.sample_rate));
  } else {
    sample->left = std::move(frames);
  }
  sample->sample_loop_start = job.loop_start;
  sample->sample_loop_end = job.loop_end;
  return SampleRef(std::move(sample));
}

// Where every zone of a slice converts it by one plan (nearly always: the
// zones of one sample header), the slice is converted straight from the
// font's bytes, each stretch of the conversion reading only the frames it
// weighs: the frames at the font's rate are never held whole, and the same
// sample comes out as converting the cut slice would give. False (nothing
// done) where the zones' plans differ.
bool convert_from_pool(const SliceJob& job, const Pool& pool, const std::vector<EngineZone*>& zones, float target_rate,
                       const std::atomic<bool>* cancel, std::optional<std::string>& error) {
  const auto header = std::make_shared<SampleData>(slice_header(job));
  std::optional<ZoneConversion> plan;
  for (EngineZone* z : zones) {
    z->sample = header;
    const ZoneConversion own = plan_zone_conversion(*z, target_rate);
    const auto same = [](const ZoneConversion& a, const ZoneConversion& b) {
      const auto steps = [](const std::optional<dsp::ExactRatio>& e) {
        return e ? std::make_pair(e->source_step, e->target_step) : std::make_pair(uint64_t{0}, uint64_t{0});
      };
      return a.needed == b.needed && std::bit_cast<uint64_t>(a.source_rate) == std::bit_cast<uint64_t>(b.source_rate) &&
             std::bit_cast<uint64_t>(a.whole_ratio) == std::bit_cast<uint64_t>(b.whole_ratio) &&
             a.whole_loop == b.whole_loop && steps(a.exact) == steps(b.exact) && a.run_on == b.run_on;
    };
    if (plan && !same(*plan, own)) return false;
    plan = own;
  }
  if (!plan || !plan->needed || !(plan->source_rate / target_rate <= dsp::kMaxWindowedRatio)) return false;
  std::mutex failure_lock;
  std::optional<std::string> failure;
  const dsp::FrameSource frames = [&](uint64_t first, std::span<float> out) {
    std::vector<uint8_t> high, low;
    if (auto read = read_slice_frames(job, pool, first, out, high, low, cancel); !read) {
      std::fill(out.begin(), out.end(), 0.0f);
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = read.error();
    }
  };
  SampleRef converted = convert_planned_frames(*header, *plan, target_rate, frames, cancel);
  if (failure) {
    error = std::move(failure);
    return true;
  }
  for (EngineZone* z : zones) {
    move_zone_frames(*z, *plan, target_rate);
    z->sample = converted;
  }
  return true;
}

// ---- conversion of one preset ----

using GeneratorMap = std::unordered_map<uint16_t, uint16_t>;

constexpr uint16_t kInstrumentGen = 41, kKeyRange = 43, kVelRange = 44, kSampleId = 53;

int16_t s16(uint16_t v) { return static_cast<int16_t>(v); }
int32_t amount(const GeneratorMap& m, uint16_t op) {
  const auto it = m.find(op);
  return it == m.end() ? 0 : s16(it->second);
}

GeneratorMap fill_map(const std::vector<Generator>& gens, std::size_t from, std::size_t to) {
  GeneratorMap m;
  for (std::size_t i = from; i < to; ++i) m[gens[i].op] = gens[i].amount;
  return m;
}

GeneratorMap merge_generators(GeneratorMap base, const GeneratorMap& over) {
  for (const auto& [k, v] : over) base[k] = v;
  return base;
}

GeneratorMap apply_preset_generators(GeneratorMap inst, const GeneratorMap& preset) {
  static constexpr uint16_t kAdditive[] = {5,  6,  7,  8,  9,  10, 11, 13, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27,
                                           28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 48, 51, 52, 56};
  static constexpr uint16_t kReplacing[] = {0, 1, 2, 3, 4, 12, 45, 50};
  for (uint16_t op : kAdditive) {
    const auto it = preset.find(op);
    if (it == preset.end()) continue;
    const int32_t sum = std::clamp(amount(inst, op) + s16(it->second), -32768, 32767);
    inst[op] = static_cast<uint16_t>(static_cast<int16_t>(sum));
  }
  for (uint16_t op : kReplacing) {
    if (const auto it = preset.find(op); it != preset.end()) inst[op] = it->second;
  }
  for (uint16_t op : {kKeyRange, kVelRange}) {
    const auto i = inst.find(op);
    const auto p = preset.find(op);
    const uint8_t ilo = i == inst.end() ? 0 : static_cast<uint8_t>(i->second & 0xFF);
    const uint8_t ihi = i == inst.end() ? 127 : static_cast<uint8_t>(i->second >> 8);
    const uint8_t plo = p == preset.end() ? ilo : static_cast<uint8_t>(p->second & 0xFF);
    const uint8_t phi = p == preset.end() ? 127 : static_cast<uint8_t>(p->second >> 8);
    const uint8_t lo = std::max(ilo, plo);
    const uint8_t hi = std::min(ihi, phi);
    inst[op] = static_cast<uint16_t>(lo | (hi << 8));
  }
  return inst;
}

int32_t sat_sub(int64_t a, int64_t b) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(a - b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

ModRoute route(uint8_t source, uint8_t target, float depth, bool active) {
  ModRoute r = new_mod_route_table()[0];
  r.source = source;
  r.target = target;
  r.depth = std::clamp(depth, -1.0f, 1.0f);
  r.active = active;
  return r;
}

// Source operands of the modulators the format applies by default.
constexpr uint16_t kSourceIndexMask = 0x7F, kSourceIsController = 0x80;
constexpr uint16_t kSourceVelocity = 2, kControllerPan = 10;
constexpr uint16_t kDestAttenuation = 48, kDestPan = 17;

bool is_source(const Modulator& m, uint16_t index, bool controller) {
  return (m.source & kSourceIndexMask) == index && ((m.source & kSourceIsController) != 0) == controller;
}

// The velocity response of a zone. The format's default modulator attenuates
// by 960 cB along its concave curve, which is an amplitude of (v / 127)^2; a
// file's own velocity-to-attenuation modulator replaces it, its amount
// scaling that exponent, which the nearest of the zone's curves follows.
void set_velocity_response(EngineZone& z, const std::vector<Modulator>& mods) {
  z.velocity_curve = kCurveSquared;
  z.amp_veltrack = 100.0f;
  for (const Modulator& mod : mods) {
    if (!is_source(mod, kSourceVelocity, false) || mod.destination != kDestAttenuation) continue;
    const float exponent = 2.0f * std::fabs(static_cast<float>(mod.amount)) / 960.0f;
    if (exponent < 0.25f) {
      z.amp_veltrack = 0.0f;
    } else {
      z.velocity_curve = exponent >= 1.5f ? kCurveSquared : exponent >= 0.75f ? kCurveLinear : kCurveSquareRoot;
    }
  }
}

void fill_routes(EngineZone& z, const std::vector<Modulator>& mods, const GeneratorMap& m) {
  ModRouteTable t = new_mod_route_table();
  std::size_t written = 0;
  set_velocity_response(z, mods);
  bool pan_given = false;
  for (const Modulator& mod : mods) {
    if (written >= kRouteSlots) break;
    // The velocity response is the zone's curve (above), not a route.
    if (is_source(mod, kSourceVelocity, false) && mod.destination == kDestAttenuation) continue;
    pan_given = pan_given || (is_source(mod, kControllerPan, true) && mod.destination == kDestPan);
    uint8_t target = 0;
    float scale = 1.0f;
    switch (mod.destination) {
      case 5:
      case 6:
        target = 2;
        scale = 100.0f;
        break;
      case 8:
        target = 3;
        scale = 2400.0f;
        break;
      case 17:
        target = 5;
        scale = 500.0f;
        break;
      case 48:
        target = 1;
        scale = -960.0f;
        break;
      default: continue;
    }
    const uint16_t index = mod.source & 0x7F;
    const bool cc = (mod.source & 0x80) != 0;
    uint8_t source = 0;
    if (!cc) {
      source = index == 2 ? 1 : index == 3 ? 2 : index == 10 ? 5 : index == 13 ? 27 : index == 14 ? 3 : 0;
    } else {
      source = index == 1 ? 4 : index == 7 ? 28 : index == 10 ? 30 : index == 11 ? 29 : 0;
    }
    t[written++] = route(source, target, static_cast<float>(mod.amount) / scale, source != 0);
  }
  // The format's controller-10 pan modulator (1000 units: the full width),
  // unless the file gives its own.
  if (!pan_given && written < kRouteSlots) t[written++] = route(30, 5, 1.0f, true);
  std::size_t slot = kRouteSlots;
  for (std::size_t i = 0; i < kRouteSlots; ++i)
    if (!t[i].active) {
      slot = i;
      break;
    }
  struct GenRoute {
    uint16_t op;
    uint8_t source, target;
    float scale;
  };
  static constexpr GenRoute kGenRoutes[] = {{5, 7, 2, 100.0f},   {6, 8, 2, 100.0f},    {7, 14, 2, 100.0f},
                                            {10, 7, 3, 2400.0f}, {11, 14, 3, 2400.0f}, {13, 7, 1, 100.0f}};
  for (const GenRoute& g : kGenRoutes) {
    if (slot >= kRouteSlots) break;
    if (!m.contains(g.op)) continue;
    t[slot++] = route(g.source, g.target, static_cast<float>(amount(m, g.op)) / g.scale, true);
  }
  z.mod_routes = t;
}

std::optional<EngineZone> build_zone(const GeneratorMap& m, const SampleHeader& h, const SourceFrames& shared,
                                     const std::vector<Modulator>& mods, SliceJob& job) {
  const int64_t S = h.start, E = h.end, LS = h.loop_start, LE = h.loop_end;
  auto offset = [&](uint16_t fine, uint16_t coarse) {
    return static_cast<int64_t>(amount(m, fine)) + 32768 * static_cast<int64_t>(amount(m, coarse));
  };
  const int64_t so = offset(0, 4), eo = offset(1, 12), lso = offset(2, 45), leo = offset(3, 50);
  const auto N = static_cast<int64_t>(shared.frames);
  const int64_t s = std::clamp<int64_t>(sat_sub(S + so, S), 0, N);
  int64_t e_prime = E + eo < S ? 0 : sat_sub(E + eo, S);
  if (e_prime >= N) e_prime = N;
  const int64_t e = std::min(std::max(e_prime, s), N);
  // An empty slice (an end before the start) plays the silent frame instead.
  if (e <= s) {
    EngineZone z = default_engine_zone();
    z.name = h.name;
    z.sample = silent_sample(48000.0f);
    fill_routes(z, mods, m);
    job.source = SourceFrames{};
    job.to = job.from = 0;
    return z;
  }
  const int64_t ls = std::max<int64_t>(sat_sub(LS + lso, S), 0);
  const int64_t le = sat_sub(LE + leo, S);
  const int64_t len = e - s;
  std::optional<int64_t> loop_start, loop_end;  // relative to the zone's first frame
  if (ls < e_prime && le > ls && std::max<int64_t>(ls - s, 0) < len) loop_start = std::max<int64_t>(ls - s, 0);
  const int64_t le_rel = std::max<int64_t>(std::max<int64_t>(le, 0) - s, 0);
  if (le <= e_prime && le > ls && le_rel <= len) loop_end = le_rel;

  // Zones that play parts of one sample header share the header's whole
  // sample, each reaching its own part through its start and end offsets
  // (the end offset names the last frame, 0 the sample's end), so memory
  // and conversions follow the font's samples, not its zones' start points.
  // A one-frame part at the sample's start cannot be told from the whole
  // sample by an end offset: it is cut on its own.
  job.source = shared;
  const bool own_slice = e == 1 && N > 1;
  int64_t first = 0;
  if (own_slice) {
    job.from = static_cast<std::size_t>(s);
    job.to = static_cast<std::size_t>(e);
    job.loop_start = loop_start;
    job.loop_end = loop_end;
  } else {
    job.from = 0;
    job.to = static_cast<std::size_t>(N);
    // The sample carries the header's own loop, the zones theirs.
    if (LS >= S && LE > LS && LE <= E && LE - S <= N) {
      job.loop_start = static_cast<uint64_t>(LS - S);
      job.loop_end = static_cast<uint64_t>(LE - S);
    }
    first = s;
  }

  EngineZone z = default_engine_zone();
  if (!own_slice) {
    z.start_offset = static_cast<uint64_t>(s);
    z.end_offset = e == N ? 0 : static_cast<uint64_t>(e - 1);
  }
  z.name = h.name;
  const uint16_t keys = m.contains(kKeyRange) ? m.at(kKeyRange) : 0x7F00;
  const uint16_t vels = m.contains(kVelRange) ? m.at(kVelRange) : 0x7F00;
  z.start_note = static_cast<uint8_t>(std::min(keys & 0xFF, 127));
  z.end_note = static_cast<uint8_t>(std::min(keys >> 8, 127));
  z.vel_low = static_cast<uint8_t>(std::min(vels & 0xFF, 127));
  z.vel_high = static_cast<uint8_t>(std::min(vels >> 8, 127));
  const int32_t root = m.contains(58) ? amount(m, 58) : -1;
  z.root_key = root >= 0 && root <= 127 ? static_cast<uint8_t>(root) : std::min<uint8_t>(h.pitch, 127);
  z.pitch_offset = static_cast<float>(amount(m, 51) * 100 + amount(m, 52) + h.correction);
  z.key_tracking = m.contains(56) ? std::clamp(static_cast<float>(amount(m, 56)) / 100.0f, 0.0f, 1.0f) : 1.0f;
  z.gain_db = static_cast<float>(amount(m, 48)) / -10.0f;
  z.pan = static_cast<float>(amount(m, 17)) / 500.0f;
  const int32_t modes = amount(m, 54);
  z.loop_mode = m.contains(54) && (modes == 1 || modes == 3) ? kLoopContinuous : kNoLoop;
  // Playback reads the zone's loop points, in frames of the sample it plays.
  if (loop_start && loop_end) {
    z.loop_start = static_cast<uint64_t>(*loop_start + first);
    z.loop_end = static_cast<uint64_t>(*loop_end + first);
  }
  fill_routes(z, mods, m);
  return z;
}

// The preset's zones, each distinct slice of the pool cut once and shared
// by every zone that plays it; with a target rate above 0, each slice is
// converted (convert_zones) in the task that cut it, so its frames at the
// font's rate are freed as soon as they are converted instead of all of them
// being held until the last conversion.
Result<SamplerInstrument> convert_preset(const Hydra& hy, std::size_t p, const Pool& pool, float target_rate,
                                         const std::atomic<bool>* cancel) {
  std::vector<SliceJob> jobs;
  SamplerInstrument instrument = default_instrument();
  instrument.layers.clear();
  InstrumentLayer layer;
  std::map<std::size_t, SourceFrames> sources;  // built on first use
  auto sample_of = [&](std::size_t index) -> const SourceFrames& {
    auto it = sources.find(index);
    if (it == sources.end()) it = sources.emplace(index, build_source(hy, index, pool)).first;
    return it->second;
  };
  const std::size_t bag_from = hy.phdr[p].bag, bag_to = hy.phdr[p + 1].bag;
  if (bag_from <= bag_to && bag_to <= hy.pbag.size()) {
    GeneratorMap preset_global;
    for (std::size_t b = bag_from; b < bag_to; ++b) {
      const std::size_t gen_from = hy.pbag[b].gen;
      const std::size_t gen_to =
          std::min<std::size_t>(b + 1 < hy.pbag.size() ? hy.pbag[b + 1].gen : hy.pgen.size(), hy.pgen.size());
      if (gen_from > gen_to) continue;  // a reversed range is skipped
      const GeneratorMap zone_map = fill_map(hy.pgen, gen_from, gen_to);
      if (!zone_map.contains(kInstrumentGen)) {
        preset_global = zone_map;
        continue;
      }
      const int32_t inst_index = s16(zone_map.at(kInstrumentGen));
      if (inst_index < 0 || static_cast<std::size_t>(inst_index) >= hy.inst.size()) continue;
      const GeneratorMap preset_map = merge_generators(preset_global, zone_map);
      const InstHeader& ih = hy.inst[static_cast<std::size_t>(inst_index)];
      InstrumentGroup group;
      group.name = ih.name;
      std::size_t ibag_to = hy.ibag.size();
      for (const InstHeader& other : hy.inst)
        if (other.bag > ih.bag) {
          ibag_to = other.bag;
          break;
        }
      ibag_to = std::min(ibag_to, hy.ibag.size());
      if (ih.bag < ibag_to) group.zones.reserve(ibag_to - ih.bag);
      GeneratorMap inst_global;
      for (std::size_t ib = ih.bag; ib < ibag_to; ++ib) {
        if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
        const std::size_t next_gen = ib + 1 < hy.ibag.size() ? hy.ibag[ib + 1].gen : hy.igen.size();
        const std::size_t next_mod = ib + 1 < hy.ibag.size() ? hy.ibag[ib + 1].mod : hy.imod.size();
        const std::size_t g_from = hy.ibag[ib].gen, g_to = std::min(next_gen, hy.igen.size());
        const std::size_t m_from = hy.ibag[ib].mod, m_to = std::min(next_mod, hy.imod.size());
        if (g_from > g_to) continue;
        const GeneratorMap zone_gens = fill_map(hy.igen, g_from, g_to);
        if (ib == ih.bag && (zone_gens.empty() || !zone_gens.contains(kSampleId))) {
          inst_global = zone_gens;
          continue;
        }
        const GeneratorMap map = apply_preset_generators(merge_generators(inst_global, zone_gens), preset_map);
        if (!map.contains(kSampleId)) continue;
        const int32_t sid = s16(map.at(kSampleId));
        if (sid < 0 || static_cast<std::size_t>(sid) >= hy.shdr.size()) continue;
        const SampleHeader& sh = hy.shdr[static_cast<std::size_t>(sid)];
        std::vector<Modulator> mods;
        if (m_from <= m_to)
          mods.assign(hy.imod.begin() + static_cast<std::ptrdiff_t>(m_from),
                      hy.imod.begin() + static_cast<std::ptrdiff_t>(m_to));
        SliceJob job;
        auto zone = build_zone(map, sh, sample_of(static_cast<std::size_t>(sid)), mods, job);
        if (!zone) continue;
        // Every zone that matches a note sounds, each in its own exclusive
        // class.
        zone->layered = true;
        zone->exclusive_class = static_cast<uint8_t>(amount(map, 57) & 0xFF);
        zone->off_mode = kOffNormal;  // a cut voice ends through its release
        job.group = layer.groups.size();
        job.zone = group.zones.size();
        if (job.to > job.from) jobs.push_back(std::move(job));
        group.zones.push_back(std::move(*zone));
      }
      if (!group.zones.empty()) layer.groups.push_back(std::move(group));
    }
  }
  instrument.layers.push_back(std::move(layer));
  // Each distinct slice is cut once, in parallel, and shared by every zone
  // that plays it.
  std::map<decltype(jobs.front().key()), std::size_t> slice_of;
  std::vector<std::size_t> distinct;
  std::vector<std::size_t> slice_of_job(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto [it, added] = slice_of.emplace(jobs[i].key(), distinct.size());
    if (added) distinct.push_back(i);
    slice_of_job[i] = it->second;
  }
  InstrumentLayer& built = instrument.layers.front();
  std::vector<std::vector<EngineZone*>> zones_of_slice(distinct.size());
  for (std::size_t i = 0; i < jobs.size(); ++i)
    zones_of_slice[slice_of_job[i]].push_back(&built.groups[jobs[i].group].zones[jobs[i].zone]);
  std::vector<std::optional<std::string>> errors(distinct.size());
  // The frames of slices cut only to be converted (and the loops' copies)
  // go to buffers earlier slices filled; they go when the preset is built.
  SpareBuffers spare;
  // The longest slices first: the buffers they leave hold every later one,
  // so none is made after the first that run at once.
  std::vector<std::size_t> longest_first(distinct.size());
  for (std::size_t d = 0; d < distinct.size(); ++d) longest_first[d] = d;
  std::stable_sort(longest_first.begin(), longest_first.end(), [&](std::size_t a, std::size_t b) {
    const SliceJob &ja = jobs[distinct[a]], &jb = jobs[distinct[b]];
    return ja.to - ja.from > jb.to - jb.from;
  });
  run_parallel(distinct.size(), [&](std::size_t k) {
    if (load_cancelled(cancel)) return;
    const std::size_t d = longest_first[k];
    const SliceJob& job = jobs[distinct[d]];
    const bool converted = job.source.sample_rate >= 1.0f && needs_conversion(job.source.sample_rate, target_rate);
    if (converted && job.source.left && convert_from_pool(job, pool, zones_of_slice[d], target_rate, cancel, errors[d]))
      return;
    std::vector<uint8_t> high;
    // Room for a loop going on past the slice's end, too.
    std::vector<float> frames;
    if (converted) {
      frames = spare.take(job.to - job.from + kLoopRunOn);
      if (frames.capacity() < job.to - job.from + kLoopRunOn)
        frames = dsp::zeroed_samples(job.to - job.from + kLoopRunOn);
    }
    Result<SampleRef> slice = cut_slice(job, pool, target_rate, cancel, std::move(frames), high);
    if (!slice) {
      errors[d] = slice.error();
      return;
    }
    SampleRef cut = std::move(*slice);
    for (EngineZone* z : zones_of_slice[d]) z->sample = cut;
    // Where every zone of the slice converts it with one continuous loop
    // going on past its end, the cut goes on with the loop itself, so the
    // conversion needs no copy of it.
    if (converted) {
      std::optional<std::pair<uint64_t, uint64_t>> run_on;
      bool shared = true;
      for (EngineZone* z : zones_of_slice[d]) {
        const ZoneConversion plan = plan_zone_conversion(*z, target_rate);
        if (!plan.run_on || (run_on && *run_on != *plan.run_on)) shared = false;
        run_on = plan.run_on;
      }
      if (shared && run_on) continue_loop_in_place(const_cast<SampleData&>(*cut), run_on->first, run_on->second);
    }
    if (target_rate > 0.0f) convert_zones(zones_of_slice[d], target_rate, cancel, &spare);
    // The cut frames are free again once no zone holds them.
    if (converted && cut.use_count() == 1) spare.give(std::move(const_cast<SampleData&>(*cut).left));
  });
  if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
  for (const auto& error : errors)
    if (error) return make_error(*error);
  return instrument;
}

// The index of the preset with the lowest (bank, program), the first of equals.
uint32_t first_melodic_preset(const std::vector<Sf2PresetEntry>& presets) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < presets.size(); ++i)
    if (std::pair(presets[i].bank, presets[i].preset) < std::pair(presets[best].bank, presets[best].preset)) best = i;
  return static_cast<uint32_t>(best);
}

}  // namespace

namespace {

// The bytes [offset, offset + size) of the source, into a buffer of their own.
Result<std::vector<uint8_t>> read_span(const Sf2Source& source, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> out(static_cast<std::size_t>(size));
  auto ok = source.read(offset, out);
  if (!ok) return make_error(ok.error());
  return out;
}

// The file format version of an INFO body's "ifil" sub-chunk (major), when
// it has one.
std::optional<uint16_t> info_version(Bytes info) {
  std::size_t pos = 0;
  while (pos + 8 <= info.size()) {
    const uint32_t size = u32_at(info, pos + 4);
    if (info.size() - pos - 8 < size) return std::nullopt;
    if (std::memcmp(info.data() + pos, "ifil", 4) == 0 && size >= 4)
      return static_cast<uint16_t>(info[pos + 8] | (info[pos + 9] << 8));
    pos += 8 + size;
  }
  return std::nullopt;
}

// The sample-type bit that marks a compressed (Ogg Vorbis) sample.
constexpr uint16_t kCompressedSample = 0x10;

}  // namespace

Result<Sf2File> parse_sf2(const Sf2Source& source, uint32_t preset_index, float target_rate,
                          const std::atomic<bool>* cancel) {
  const uint64_t file_size = source.size;
  if (file_size < 12) return make_error("SF2 file too small");
  uint8_t head[12];
  if (auto ok = source.read(0, head); !ok) return make_error(ok.error());
  const Bytes header(head, 12);
  if (std::memcmp(head, "RIFF", 4) != 0) return make_error("Expected RIFF, got " + fourcc_text(header.subspan(0, 4)));
  const uint64_t riff_end = static_cast<uint64_t>(u32_at(header, 4)) + 8;
  if (riff_end > file_size)
    return make_error("RIFF size " + std::to_string(riff_end) + " exceeds file length " + std::to_string(file_size));
  if (std::memcmp(head + 8, "sfbk", 4) != 0)
    return make_error("Expected sfbk, got " + fourcc_text(header.subspan(8, 4)));
  // The chunk walk reads only the chunk headers; the INFO and pdta bodies are
  // read whole, the sample data only where the chosen preset plays it.
  std::vector<uint8_t> info, pdta;
  std::optional<std::pair<uint64_t, uint64_t>> sdta;  // body offset, size
  uint64_t pos = 12;
  while (pos + 8 <= riff_end) {
    uint8_t chunk[12];
    if (auto ok = source.read(pos, std::span<uint8_t>(chunk, 8)); !ok) return make_error(ok.error());
    const uint32_t size = u32_at(Bytes(chunk, 8), 4);
    const uint64_t data = pos + 8;
    if (data + size > file_size)
      return make_error("Chunk " + fourcc_text(Bytes(chunk, 4)) + " size " + std::to_string(size) +
                        " extends past file end");
    if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
      if (auto ok = source.read(data, std::span<uint8_t>(chunk + 8, 4)); !ok) return make_error(ok.error());
      const uint8_t* type = chunk + 8;
      if (std::memcmp(type, "INFO", 4) == 0 || std::memcmp(type, "pdta", 4) == 0) {
        auto body = read_span(source, data + 4, size - 4);
        if (!body) return make_error(body.error());
        (std::memcmp(type, "INFO", 4) == 0 ? info : pdta) = std::move(*body);
      } else if (std::memcmp(type, "sdta", 4) == 0) {
        sdta = std::make_pair(data + 4, uint64_t{size} - 4);
      }
    }
    pos = data + size;
  }
  if (load_cancelled(cancel)) return make_error(std::string(kLoadCancelled));
  Sf2File file;
  if (info.size() >= 8) {
    auto name = dsp::read_info_name(info);
    if (!name) return make_error(name.error());
    file.bank_name = *name;
  }
  const std::optional<uint16_t> version = info_version(info);
  if (version && *version >= 3) return make_error(std::string(kCompressedSf2Error));
  Pool pool;
  pool.source = &source;
  if (sdta) {
    // The sub-chunks of the sample data, framed as the RIFF reader frames
    // them: the first "smpl" is the pool, the first "sm24" its low bytes.
    const auto [body_at, body_size] = *sdta;
    bool have_smpl = false, have_sm24 = false;
    uint64_t at = 0;
    while (at + 8 <= body_size) {
      uint8_t sub[8];
      if (auto ok = source.read(body_at + at, sub); !ok) return make_error(ok.error());
      const uint32_t size = u32_at(Bytes(sub, 8), 4);
      if (body_size - at - 8 < size) return make_error(std::string(dsp::kUnexpectedEof));
      if (!have_smpl && std::memcmp(sub, "smpl", 4) == 0) {
        pool.smpl_at = body_at + at + 8;
        pool.smpl_bytes = size & ~uint64_t{1};
        have_smpl = true;
      } else if (!have_sm24 && std::memcmp(sub, "sm24", 4) == 0) {
        pool.sm24_at = body_at + at + 8;
        pool.sm24_bytes = size;
        have_sm24 = true;
      }
      at += 8 + size;
    }
  }
  Hydra hy;
  if (!pdta.empty()) {
    auto parsed = parse_pdta(pdta);
    if (!parsed) return make_error(parsed.error());
    hy = std::move(*parsed);
  }
  // Compressed samples are no PCM: they are never played as if they were.
  for (const SampleHeader& h : hy.shdr)
    if ((h.type & kCompressedSample) != 0) return make_error(std::string(kCompressedSf2Error));
  if (hy.phdr.size() >= 2) {
    for (std::size_t i = 0; i + 1 < hy.phdr.size(); ++i)
      file.presets.push_back(Sf2PresetEntry{hy.phdr[i].name, hy.phdr[i].bank, hy.phdr[i].preset});
    file.chosen_index = preset_index == kFirstMelodicPreset
                            ? first_melodic_preset(file.presets)
                            : std::min<uint32_t>(preset_index, static_cast<uint32_t>(file.presets.size() - 1));
    auto chosen = convert_preset(hy, file.chosen_index, pool, target_rate, cancel);
    if (!chosen) return make_error(chosen.error());
    if (target_rate > 0.0f) {
      std::vector<EngineZone*> zones;
      for (InstrumentLayer& layer : chosen->layers)
        for (InstrumentGroup& g : layer.groups)
          for (EngineZone& z : g.zones) zones.push_back(&z);
      if (!convert_zones(zones, target_rate, cancel)) return make_error(std::string(kLoadCancelled));
    }
    file.chosen = std::move(*chosen);
  }
  return file;
}

Result<Sf2File> parse_sf2(Bytes bytes, uint32_t preset_index, float target_rate) {
  Sf2Source source;
  source.size = bytes.size();
  source.read = [bytes](uint64_t offset, std::span<uint8_t> out) -> Result<void> {
    if (offset > bytes.size() || bytes.size() - offset < out.size())
      return make_error(std::string(dsp::kUnexpectedEof));
    // An empty span (an empty LIST body) has no buffer to copy into.
    if (!out.empty()) std::memcpy(out.data(), bytes.data() + offset, out.size());
    return {};
  };
  return parse_sf2(source, preset_index, target_rate);
}

// A SoundFont carries its samples: at most as many 16-bit samples, with their
// 24-bit extension bytes, as any audio file may decode to, plus its lists.
constexpr uint64_t kMaxSf2FileBytes = uint64_t{dsp::kMaxAudioFileSamples} * 3 + (uint64_t{64} << 20);

Result<Sf2File> load_sf2_file(const std::filesystem::path& path, uint32_t preset_index, float target_rate,
                              const std::atomic<bool>* cancel) {
  // Opened without blocking and only when it is a regular file, so a FIFO or
  // device named as a font fails instead of holding the worker.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return make_error("Failed to read SF2 file: " + os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_error("Failed to read SF2 file: " + os_error_text(errno));
  if (!S_ISREG(st.st_mode))
    return make_error("Failed to read SF2 file: " +
                      (S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : std::string("not a regular file")));
  if (static_cast<uint64_t>(st.st_size) > kMaxSf2FileBytes)
    return make_error("Failed to read SF2 file: file too large");
  Sf2Source source;
  source.size = static_cast<uint64_t>(st.st_size);
  source.read = [fd](uint64_t offset, std::span<uint8_t> out) -> Result<void> {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error("Failed to read SF2 file: " + os_error_text(errno));
      // The file shrank while it was read.
      if (n == 0) return make_error(std::string(dsp::kUnexpectedEof));
      done += static_cast<std::size_t>(n);
    }
    return {};
  };
  return parse_sf2(source, preset_index, target_rate, cancel);
}

}  // namespace orvane::sampler::formats
