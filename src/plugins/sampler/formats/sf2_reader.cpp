#include "plugins/sampler/formats/sf2_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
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

std::string fourcc_text(Bytes id) { return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(id.data()), id.size())); }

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

#define SF2_TRY(var, expr)                      \
  auto var##_r = (expr);                         \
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

// The sample pool read in place from the file's bytes: 16-bit little-endian
// frames and the optional low bytes of 24-bit samples. Only the slices the
// chosen preset plays are ever turned into floats.
struct Pool {
  Bytes smpl;
  Bytes sm24;
  std::size_t size() const { return smpl.size() / 2; }
};

// Where a sample header's frames lie in the pool: the zones' slices are cut
// from there directly. A header outside the pool (or empty) stands for one
// silent frame. Every sample plays its frames on both channels: the halves
// of a stereo pair are two zones, each placed by its own pan, as the format
// sounds them whether or not their link is valid.
struct SourceFrames {
  std::size_t frames = 1;
  std::optional<std::size_t> left;   // pool position of frame 0; none: silent
  std::optional<std::size_t> right;  // the partner's, when it forms a pair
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

float pool_value(const Pool& pool, std::size_t p) {
  const auto high = static_cast<int16_t>(static_cast<uint16_t>(pool.smpl[2 * p] | (pool.smpl[2 * p + 1] << 8)));
  if (pool.sm24.empty()) return static_cast<float>(high) / 32768.0f;
  const int32_t low = p < pool.sm24.size() ? pool.sm24[p] : 0;
  return static_cast<float>(static_cast<int32_t>(high) * 256 + low) / 8388608.0f;
}

// A zone's slice, filled after every zone is built.
struct SliceJob {
  std::size_t group = 0, zone = 0;
  SourceFrames source;
  std::size_t from = 0, to = 0;  // frames of the source
  std::optional<uint64_t> loop_start, loop_end;
};

SampleRef cut_slice(const SliceJob& job, const Pool& pool) {
  const std::size_t n = job.to - job.from;
  std::vector<float> left(n, 0.0f);
  if (job.source.left)
    for (std::size_t i = 0; i < n; ++i) left[i] = pool_value(pool, *job.source.left + job.from + i);
  std::vector<float> right;
  if (job.source.right) {
    right.resize(n);
    for (std::size_t i = 0; i < n; ++i) right[i] = pool_value(pool, *job.source.right + job.from + i);
  } else {
    right = left;
  }
  auto sample = std::make_shared<SampleData>();
  sample->frames = n;
  sample->sample_rate = job.source.sample_rate;
  // Peak and RMS of the left channel (a NaN cannot come out of the pool).
  double sum = 0.0;
  float peak = 0.0f;
  for (float v : left) {
    peak = std::max(peak, std::fabs(v));
    sum += static_cast<double>(v) * v;
  }
  sample->peak = peak;
  sample->rms = static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
  sample->left = std::move(left);
  sample->right = std::move(right);
  sample->sample_loop_start = job.loop_start;
  sample->sample_loop_end = job.loop_end;
  return sample;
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
  return static_cast<int32_t>(std::clamp<int64_t>(a - b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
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
      case 5: case 6: target = 2; scale = 100.0f; break;
      case 8: target = 3; scale = 2400.0f; break;
      case 17: target = 5; scale = 500.0f; break;
      case 48: target = 1; scale = -960.0f; break;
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
  static constexpr GenRoute kGenRoutes[] = {{5, 7, 2, 100.0f},  {6, 8, 2, 100.0f},   {7, 14, 2, 100.0f},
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
  auto offset = [&](uint16_t fine, uint16_t coarse) { return static_cast<int64_t>(amount(m, fine)) + 32768 * static_cast<int64_t>(amount(m, coarse)); };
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
  job.source = shared;
  job.from = static_cast<std::size_t>(s);
  job.to = static_cast<std::size_t>(e);
  const int64_t ls = std::max<int64_t>(sat_sub(LS + lso, S), 0);
  const int64_t le = sat_sub(LE + leo, S);
  const int64_t len = e - s;
  if (ls < e_prime && le > ls && std::max<int64_t>(ls - s, 0) < len) job.loop_start = std::max<int64_t>(ls - s, 0);
  const int64_t le_rel = std::max<int64_t>(std::max<int64_t>(le, 0) - s, 0);
  if (le <= e_prime && le > ls && le_rel <= len) job.loop_end = le_rel;

  EngineZone z = default_engine_zone();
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
  // Playback reads the zone's loop points: the zone takes its sample's.
  if (job.loop_start && job.loop_end) {
    z.loop_start = *job.loop_start;
    z.loop_end = *job.loop_end;
  }
  fill_routes(z, mods, m);
  return z;
}

SamplerInstrument convert_preset(const Hydra& hy, std::size_t p, const Pool& pool, float target_rate) {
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
      const std::size_t gen_to = std::min<std::size_t>(b + 1 < hy.pbag.size() ? hy.pbag[b + 1].gen : hy.pgen.size(), hy.pgen.size());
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
      GeneratorMap inst_global;
      for (std::size_t ib = ih.bag; ib < ibag_to; ++ib) {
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
        if (m_from <= m_to) mods.assign(hy.imod.begin() + static_cast<std::ptrdiff_t>(m_from), hy.imod.begin() + static_cast<std::ptrdiff_t>(m_to));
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
  // The slices are cut (and converted) in parallel, one task per zone.
  InstrumentLayer& built = instrument.layers.front();
  run_parallel(jobs.size(), [&](std::size_t i) {
    EngineZone& z = built.groups[jobs[i].group].zones[jobs[i].zone];
    z.sample = cut_slice(jobs[i], pool);
    convert_zone_sample(z, target_rate);
  });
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

Result<Sf2File> parse_sf2(Bytes bytes, uint32_t preset_index, float target_rate) {
  if (bytes.size() < 12) return make_error("SF2 file too small");
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0) return make_error("Expected RIFF, got " + fourcc_text(bytes.subspan(0, 4)));
  const uint64_t riff_end = static_cast<uint64_t>(u32_at(bytes, 4)) + 8;
  if (riff_end > bytes.size())
    return make_error("RIFF size " + std::to_string(riff_end) + " exceeds file length " + std::to_string(bytes.size()));
  if (std::memcmp(bytes.data() + 8, "sfbk", 4) != 0) return make_error("Expected sfbk, got " + fourcc_text(bytes.subspan(8, 4)));
  Bytes info, sdta, pdta;
  uint64_t pos = 12;
  while (pos + 8 <= riff_end) {
    const Bytes id = bytes.subspan(static_cast<std::size_t>(pos), 4);
    const uint32_t size = u32_at(bytes, static_cast<std::size_t>(pos) + 4);
    const uint64_t data = pos + 8;
    if (data + size > bytes.size())
      return make_error("Chunk " + fourcc_text(id) + " size " + std::to_string(size) + " extends past file end");
    if (std::memcmp(id.data(), "LIST", 4) == 0 && size >= 4) {
      const Bytes type = bytes.subspan(static_cast<std::size_t>(data), 4);
      const Bytes body = bytes.subspan(static_cast<std::size_t>(data) + 4, size - 4);
      if (std::memcmp(type.data(), "INFO", 4) == 0) info = body;
      else if (std::memcmp(type.data(), "sdta", 4) == 0) sdta = body;
      else if (std::memcmp(type.data(), "pdta", 4) == 0) pdta = body;
    }
    pos = data + size;
  }
  Sf2File file;
  if (info.size() >= 8) {
    auto name = dsp::read_info_name(info);
    if (!name) return make_error(name.error());
    file.bank_name = *name;
  }
  Pool pool;
  if (!sdta.empty()) {
    // The sub-chunks up to the first "smpl", framed as the RIFF reader
    // frames them; its frames stay in the file's bytes.
    dsp::ByteReader reader(sdta);
    while (reader.remaining() >= 8) {
      auto code = reader.read_bytes(4);
      if (!code) return make_error(std::string(dsp::kUnexpectedEof) + " reading fourcc");
      auto size = reader.read_u32_le();
      if (!size) return make_error(size.error());
      auto data = reader.read_bytes(*size);
      if (!data) return make_error(data.error());
      if (std::memcmp(code->data(), "smpl", 4) == 0) {
        pool.smpl = data->subspan(0, data->size() & ~std::size_t{1});
        break;
      }
    }
    auto chunks = sub_chunks(sdta);
    if (!chunks) return make_error(chunks.error());
    for (const auto& [id, data] : *chunks)
      if (id == "sm24") {
        pool.sm24 = data;
        break;
      }
  }
  Hydra hy;
  if (!pdta.empty()) {
    auto parsed = parse_pdta(pdta);
    if (!parsed) return make_error(parsed.error());
    hy = std::move(*parsed);
  }
  if (hy.phdr.size() >= 2) {
    for (std::size_t i = 0; i + 1 < hy.phdr.size(); ++i)
      file.presets.push_back(Sf2PresetEntry{hy.phdr[i].name, hy.phdr[i].bank, hy.phdr[i].preset});
    file.chosen_index = preset_index == kFirstMelodicPreset
                            ? first_melodic_preset(file.presets)
                            : std::min<uint32_t>(preset_index, static_cast<uint32_t>(file.presets.size() - 1));
    file.chosen = convert_preset(hy, file.chosen_index, pool, target_rate);
  }
  return file;
}

// A SoundFont carries its samples: at most as many 16-bit samples, with their
// 24-bit extension bytes, as any audio file may decode to, plus its lists.
constexpr uint64_t kMaxSf2FileBytes = uint64_t{dsp::kMaxAudioFileSamples} * 3 + (uint64_t{64} << 20);

Result<Sf2File> load_sf2_file(const std::filesystem::path& path, uint32_t preset_index, float target_rate) {
  Result<std::string> bytes = read_regular_file(path, kMaxSf2FileBytes);
  if (!bytes) return make_error("Failed to read SF2 file: " + bytes.error());
  return parse_sf2(Bytes(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), preset_index, target_rate);
}

}  // namespace orvane::sampler::formats
