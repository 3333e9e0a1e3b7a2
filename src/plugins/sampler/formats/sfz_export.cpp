#include "plugins/sampler/formats/sfz_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "common/base/utf8.h"
#include "common/framework/preset_files.h"
#include "plugins/sampler/formats/sfz_values.h"

namespace orvane::sampler::formats {

namespace {

namespace fs = std::filesystem;

using Curve = std::array<float, kCurvePoints>;

void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Control characters would end or split the line they stand in.
std::string without_controls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return out;
}

void item(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out += name;
  out.push_back('=');
  out += value;
}
void item_int(std::string& out, std::string_view name, int64_t v) { item(out, name, std::to_string(v)); }
void item_real(std::string& out, std::string_view name, float v) { item(out, name, trimmed_number(v)); }
// Written unless exactly the default (a NaN is always written).
void item_real_unless(std::string& out, std::string_view name, float v, float def, float scale = 1.0f) {
  if (!(v == def)) item_real(out, name, v * scale);
}

bool is_linear(const Curve& c) {
  for (std::size_t i = 0; i < kCurvePoints; ++i) {
    if (!(std::fabs(c[i] - static_cast<float>(i) / 127.0f) <= 1e-6f)) return false;
  }
  return true;
}
bool same_curve(const Curve& a, const Curve& b) {
  for (std::size_t i = 0; i < kCurvePoints; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= 1e-6f)) return false;
  }
  return true;
}

struct RoutePrefix {
  uint8_t target;
  std::string_view prefix;
  float factor;
};
// Depths in the format's units: a pitch route of depth 1 moves 200 cents, a
// cutoff route 2400 cents.
constexpr RoutePrefix kRoutePrefixes[] = {
    {1, "volume_oncc", 100.0f}, {2, "tune_oncc", 200.0f}, {3, "cutoff_oncc", 2400.0f}, {4, "resonance_oncc", 100.0f},
    {5, "pan_oncc", 100.0f},    {7, "offset_oncc", 1.0f}, {8, "delay_oncc", 1.0f}};

const RoutePrefix* exportable(const ModRoute& r) {
  if (!r.active || r.source != 31) return nullptr;
  for (const RoutePrefix& p : kRoutePrefixes)
    if (p.target == r.target) return &p;
  return nullptr;
}

void write_envelope(std::string& out, std::string_view prefix, const AdsrParams& p) {
  const std::string pre = std::string(prefix) + "_";
  // Left out only when the reader would take the same value for a missing
  // opcode, so an envelope reads back as it was written; the release always
  // goes out, so an envelope of defaults still reads back as one.
  item_real_unless(out, pre + "attack", p.attack, 0.001f);
  item_real_unless(out, pre + "decay", p.decay, 0.0f);
  item_real_unless(out, pre + "sustain", p.sustain, 1.0f, 100.0f);
  item_real(out, pre + "release", p.release);
  item_real_unless(out, pre + "delay", p.delay, 0.0f);
  item_real_unless(out, pre + "hold", p.hold, 0.0f);
  item_real_unless(out, pre + "start", p.start, 0.0f, 100.0f);
  item_real_unless(out, pre + "end", p.end, 0.0f, 100.0f);
  static constexpr std::string_view kNames[] = {"attack", "decay", "sustain", "release",
                                                "delay",  "hold",  "start",   "end"};
  for (const auto& [amounts, kind] : {std::pair{&p.vel2, "vel2"}, std::pair{&p.key2, "key2"}}) {
    for (std::size_t k = 0; k < 8; ++k) {
      const bool fraction = k == 2 || k == 6 || k == 7;
      item_real_unless(out, pre + kind + std::string(kNames[k]), (*amounts)[k], 0.0f, fraction ? 100.0f : 1.0f);
    }
  }
  if (p.attack_shape == 1)
    item(out, pre + "attack_shape", "0");
  else if (p.attack_shape == 2)
    item(out, pre + "attack_shape", "-1");
  if (p.decay_shape == 1 || p.decay_shape == 2) item_int(out, pre + "decay_shape", p.decay_shape);
  if (p.release_shape == 1 || p.release_shape == 2) item_int(out, pre + "release_shape", p.release_shape);
}

void write_lfo(std::string& out, int number, const LfoParams& p) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "lfo%02d_", number);
  const std::string pre = prefix;
  item_real_unless(out, pre + "freq", p.rate, 0.0f);
  item_real_unless(out, pre + "depth", p.amount, 0.0f);
  item_real_unless(out, pre + "delay", p.delay, 0.0f);
  item_real_unless(out, pre + "fade", p.fade, 0.0f);
  static constexpr std::string_view kWaves[] = {"sine",   "triangle",    "saw",   "ramp",
                                                "square", "sample&hold", "noise", "envelope"};
  if (p.shape != 0) item(out, pre + "wave", p.shape < 8 ? kWaves[p.shape] : "sine");
  item_real_unless(out, pre + "phase", p.phase, 0.0f, 360.0f);
  if (p.trigger == 0)
    item(out, pre + "trigger", "free");
  else if (p.trigger == 2)
    item(out, pre + "trigger", "random");
  if (p.sync_mode == 1) item(out, pre + "sync", "tempo");
}

void write_filter(std::string& out, const FilterParams& f) {
  if (!(f.cutoff == 20000.0f)) item_real(out, "cutoff", f.cutoff);
  if (!(f.resonance == 0.7f)) item_real(out, "resonance", f.resonance);
  if (f.filter_type != kFilterLowpass) {
    std::string_view t = "lpf_2p";
    switch (f.filter_type) {
      case kFilterBandpass: t = "bpf_2p"; break;
      case kFilterHighpass: t = "hpf_2p"; break;
      case kFilterNotch: t = "brf_2p"; break;
      case kFilterPeak: t = "pkf_2p"; break;
      case kFilterAllpass: t = "apf_1p"; break;
      case kFilterLowShelf: t = "lsh_1p"; break;
      case kFilterHighShelf: t = "hsh_1p"; break;
      case kFilterBell: t = "bpk_2p"; break;
      default: break;
    }
    item(out, "fil_type", t);
  }
  if (!(f.key_tracking == 0.0f)) item_real(out, "fil_keytrack", f.key_tracking * 100.0f);
  if (!(f.vel_tracking == 0.0f)) item_real(out, "fil_veltrack", f.vel_tracking);
  if (f.subtype != 0) item_int(out, "fil_subtype", f.subtype);
}

void write_extras(std::string& out, const std::vector<ExtraOpcode>& extras) {
  for (const ExtraOpcode& e : extras) {
    if (!is_known_sfz_opcode(e.name)) continue;
    item(out, without_controls(e.name), escape_sfz_value(e.value));
  }
}

void write_fade(std::string& out, const FadeRange& range, uint8_t width, std::string_view lo_name,
                std::string_view hi_name, bool fade_in, uint8_t low_bound, uint8_t high_bound) {
  if (range) {
    item_int(out, lo_name, range->first);
    item_int(out, hi_name, range->second);
  } else if (width != 0) {
    if (fade_in) {
      item_int(out, lo_name, low_bound);
      item_int(out, hi_name, std::min<int>(std::min<int>(low_bound + width, 255), 127));
    } else {
      item_int(out, lo_name, std::max<int>(high_bound - width, 0));
      item_int(out, hi_name, high_bound);
    }
  }
}

// The zone's velocity curve as the format has it, the squared curve being
// its default: other players read the "amp_velcurve_N" points, this reader
// the curve's name.
void write_velocity_curve(std::string& out, const EngineZone& z) {
  static constexpr std::string_view kNames[] = {"linear", "exponential", "logarithmic", "s-curve"};
  const uint8_t curve = z.velocity_curve < 4 ? z.velocity_curve : uint8_t{kCurveLinear};
  if (curve == kCurveSquared) return;
  item(out, "velcurve", kNames[curve]);
  if (curve == kCurveLinear) {
    item(out, "amp_velcurve_127", "1");
    return;
  }
  for (int n = 8; n <= 128; n += 8) {
    const int v = std::min(n, 127);
    const float x = static_cast<float>(v) / 127.0f;
    const float y = curve == kCurveSquareRoot ? std::sqrt(x) : x * x * (3.0f - 2.0f * x);
    item_real(out, "amp_velcurve_" + std::to_string(v), y);
  }
}

void write_zone(std::string& out, const EngineZone& z, const std::vector<Curve>& curves) {
  if (z.start_note == z.end_note && z.end_note == z.root_key) {
    item_int(out, "key", z.root_key);
  } else {
    item_int(out, "lokey", z.start_note);
    item_int(out, "hikey", z.end_note);
    if (z.root_key != 60) item_int(out, "pitch_keycenter", z.root_key);
  }
  if (z.vel_low != 0) item_int(out, "lovel", z.vel_low);
  if (z.vel_high != 127) item_int(out, "hivel", z.vel_high);
  write_velocity_curve(out, z);
  write_fade(out, z.key_fade_in, z.key_fade_low, "xfin_lokey", "xfin_hikey", true, z.start_note, z.end_note);
  write_fade(out, z.key_fade_out, z.key_fade_high, "xfout_lokey", "xfout_hikey", false, z.start_note, z.end_note);
  write_fade(out, z.vel_fade_in, z.vel_fade_low, "xfin_lovel", "xfin_hivel", true, z.vel_low, z.vel_high);
  write_fade(out, z.vel_fade_out, z.vel_fade_high, "xfout_lovel", "xfout_hivel", false, z.vel_low, z.vel_high);
  if (z.channel_low != 1) item_int(out, "lochan", z.channel_low);
  if (z.channel_high != 16) item_int(out, "hichan", z.channel_high);
  if (z.pitch_bend_low != -8192) item_int(out, "lobend", z.pitch_bend_low);
  if (z.pitch_bend_high != 8192) item_int(out, "hibend", z.pitch_bend_high);
  for (const CcCondition& c : z.cc_conditions) {
    if (c.low != 0) item_int(out, "locc" + std::to_string(c.controller), c.low);
    if (c.high != 127) item_int(out, "hicc" + std::to_string(c.controller), c.high);
  }
  item_real_unless(out, "volume", z.gain_db, 0.0f);
  item_real_unless(out, "pan", z.pan, 0.0f, 100.0f);
  item_real_unless(out, "width", z.width, 1.0f, 100.0f);
  item_real_unless(out, "position", z.position, 0.0f, 100.0f);
  item_real_unless(out, "amp_keytrack", z.amp_keytrack_db, 0.0f);
  item_real_unless(out, "tune", z.pitch_offset, 0.0f);
  item_real_unless(out, "keytracking", z.key_tracking, 1.0f, 100.0f);
  // Semitones in the zone, cents in the format; the zone's downward bend is
  // the drop, the format's the shift (negative when the pitch falls).
  item_real_unless(out, "bend_up", z.pitch_bend_up, 2.0f, 100.0f);
  item_real_unless(out, "bend_down", z.pitch_bend_down, 2.0f, -100.0f);
  if (z.start_offset != 0) item(out, "offset", std::to_string(z.start_offset));
  if (z.offset_random != 0) item(out, "offset_random", std::to_string(z.offset_random));
  if (z.end_offset != 0) item(out, "end", std::to_string(z.end_offset));
  item_real_unless(out, "delay", z.delay, 0.0f);
  item_real_unless(out, "delay_random", z.delay_random, 0.0f);
  if (z.reverse) item(out, "direction", "reverse");
  switch (z.play_mode) {
    case kPlayOneShot: item(out, "loop_mode", "one_shot"); break;
    case kPlayOnRelease: item(out, "trigger", "release"); break;
    case kPlayFirst: item(out, "trigger", "first"); break;
    case kPlayLegato: item(out, "trigger", "legato"); break;
    default: break;
  }
  if (z.loop_mode != kNoLoop && z.play_mode != kPlayOneShot) {
    item(out, "loop_mode", z.loop_mode == kLoopSustain ? "loop_sustain" : "loop_continuous");
    item(out, "loop_start", std::to_string(z.loop_start));
    // The format's loop end is the loop's last frame.
    if (z.loop_end > 0) item(out, "loop_end", std::to_string(z.loop_end - 1));
    if (z.loop_crossfade != 0) item(out, "loop_crossfade", std::to_string(z.loop_crossfade));
    if (z.loop_count != 0) item_int(out, "loop_count", z.loop_count);
    if (z.loop_direction == kLoopAlternate) item(out, "loop_direction", "alternate");
  }
  item_real_unless(out, "lorand", z.random_low, 0.0f);
  item_real_unless(out, "hirand", z.random_high, 1.0f);
  if (z.seq_length != 0) item_int(out, "seq_length", z.seq_length);
  if (z.seq_position != 0) item_int(out, "seq_position", z.seq_position);
  // A zone's own class and the class that silences it go out the SFZ way
  // ("group", and "off_by" naming the group whose starts silence it), marked
  // so this reader takes them so again; a zone without them keeps the
  // engine's "off_by" (the group it silences).
  if (z.exclusive_class != 0 || z.silenced_by) {
    item(out, "orvane_choke", "1");
    if (z.exclusive_class != 0) item_int(out, "group", z.exclusive_class);
    const int32_t silenced = z.silenced_by.value_or(z.exclusive_class);
    if (silenced != 0) item_int(out, "off_by", silenced);
  } else if (z.off_by != 0) {
    item_int(out, "off_by", z.off_by);
  }
  if (z.layered) item(out, "orvane_layered", "1");
  if (z.amp_eg) write_envelope(out, "ampeg", *z.amp_eg);
  if (z.filter_eg) write_envelope(out, "fileg", *z.filter_eg);
  if (z.output != 0) item_int(out, "output", z.output);
  if (z.off_mode == kOffNormal) item(out, "off_mode", "normal");
  if (!(std::fabs(z.amp_veltrack - 100.0f) <= 1.1920929e-7f)) item_real(out, "amp_veltrack", z.amp_veltrack);
  if (z.count != 0) item_int(out, "count", z.count);
  // Routes from other sources than a controller (velocity, LFOs,
  // envelopes...) have no SFZ opcode: they are written in one of this
  // plug-in's own, which its reader takes back and other players skip.
  std::size_t other = 0;
  for (const ModRoute& r : z.mod_routes) {
    if (!r.active || r.source == 31 || r.source == 0 || r.target == 0 || !std::isfinite(r.depth)) continue;
    // The depth in the shortest text that reads back as the same float.
    char depth[32];
    const auto written = std::to_chars(depth, depth + sizeof depth, r.depth);
    item(out, "orvane_route" + std::to_string(++other),
         std::to_string(r.source) + ":" + std::to_string(r.target) + ":" + std::string(depth, written.ptr));
  }
  for (const ModRoute& r : z.mod_routes) {
    const RoutePrefix* p = exportable(r);
    if (p == nullptr) continue;
    const float depth = r.depth * p->factor;
    if (!(depth == 0.0f)) item_real(out, std::string(p->prefix) + std::to_string(r.cc), depth);
    if (is_linear(r.curve)) continue;
    for (std::size_t k = 0; k < curves.size(); ++k) {
      if (same_curve(curves[k], r.curve)) {
        item_int(out, "curvecc" + std::to_string(r.cc), static_cast<int64_t>(k + 1));
        break;
      }
    }
  }
}

std::string system_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace

std::string trimmed_number(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
  std::string s = buffer;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string escape_sfz_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : without_controls(value)) {
    if (c == ' ' || c == '<' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string file_safe_name(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep)
      out.push_back(c);
    else if (out.empty() || out.back() != '_')
      out.push_back('_');
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return "sample";
  const std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

Result<std::string> wav_file_bytes(std::span<const float> left, std::span<const float> right, float sample_rate) {
  const uint64_t frames = std::min(left.size(), right.size());
  const uint64_t data_bytes = frames * 8;
  if (data_bytes > std::numeric_limits<uint32_t>::max() - 36u) {
    return make_error("sample too large for a WAV file (" + std::to_string(frames) + " frames)");
  }
  const double rounded = std::round(std::max(static_cast<double>(sample_rate), 1.0));
  const uint32_t rate = std::isnan(sample_rate)   ? 1u
                        : rounded >= 4294967295.0 ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(rounded);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put_u32(out, static_cast<uint32_t>(36 + data_bytes));
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 3);
  put_u16(out, 2);
  put_u32(out, rate);
  put_u32(out, static_cast<uint32_t>(static_cast<uint64_t>(rate) * 8));
  put_u16(out, 8);
  put_u16(out, 32);
  out += "data";
  put_u32(out, static_cast<uint32_t>(data_bytes));
  for (uint64_t i = 0; i < frames; ++i) {
    char bytes[8];
    std::memcpy(bytes, &left[i], 4);
    std::memcpy(bytes + 4, &right[i], 4);
    out.append(bytes, 8);
  }
  return out;
}

Result<void> export_sfz(const fs::path& path, const SamplerInstrument& instrument) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return make_error("create export directory: " + system_text(ec));
  const std::string stem = path.stem().string();
  const std::string dir_name =
      file_safe_name((stem.empty() || !is_valid_utf8(stem) ? std::string("sampler") : stem) + "_samples");
  const fs::path sample_dir = parent / dir_name;
  fs::create_directories(sample_dir, ec);
  if (ec) return make_error("create sample directory: " + system_text(ec));

  std::string text = std::string(kExportHeaderLine) + "<control>\ndefault_path=" + dir_name + "/\n" +
                     std::string(kExportVersionOpcode) + "=" + std::to_string(kExportVersion) + "\n";
  for (const ParamValueEntry& p : instrument.param_values) {
    text += "orvane_param_" + std::to_string(p.index) + "=" + trimmed_number(static_cast<float>(p.value)) + "\n";
  }
  text += "\n";

  std::vector<Curve> curves;
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& g : layer.groups)
      for (const EngineZone& z : g.zones)
        for (const ModRoute& r : z.mod_routes) {
          if (exportable(r) == nullptr || is_linear(r.curve)) continue;
          bool known = false;
          for (const Curve& c : curves) known = known || same_curve(c, r.curve);
          if (!known) curves.push_back(r.curve);
        }
  for (std::size_t k = 0; k < curves.size(); ++k) {
    text += "<curve> curve_index=" + std::to_string(k + 1);
    for (std::size_t i = 0; i < kCurvePoints; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "v%03zu", i);
      item_real(text, name, curves[k][i]);
    }
    text += "\n\n";
  }

  std::map<const SampleData*, std::string> written;
  uint64_t counter = 0;
  // The level, pan and tune above each group (its master values and its
  // layer's) go out on a <master> header wherever they change, so every
  // group reads back with its own.
  std::array<float, 3> master{0.0f, 0.0f, 0.0f};
  for (const InstrumentLayer& layer : instrument.layers)
    for (const InstrumentGroup& g : layer.groups) {
      if (g.zones.empty()) continue;
      const std::array<float, 3> above{g.master_gain_db + layer.gain_db, g.master_pan + layer.pan,
                                       g.master_tune + layer.tune};
      if (!(above == master)) {
        text += "<master>";
        item_real_unless(text, "master_volume", above[0], 0.0f);
        item_real_unless(text, "master_pan", above[1], 0.0f, 100.0f);
        item_real_unless(text, "master_tune", above[2], 0.0f);
        text += "\n";
        master = above;
      }
      if (!g.name.empty()) text += "// group: " + without_controls(g.name) + "\n";
      text += "<group>";
      if (g.voice_limit != 0) item(text, "polyphony", std::to_string(g.voice_limit));
      if (g.exclusive_group != 0) item_int(text, "group", g.exclusive_group);
      item_real_unless(text, "group_volume", g.gain_db, 0.0f);
      item_real_unless(text, "group_pan", g.pan, 0.0f, 100.0f);
      if (g.output != 0) item_int(text, "output", g.output);
      const std::pair<const char*, const std::optional<uint8_t>*> switches[] = {
          {"sw_last", &g.sw_last},         {"sw_down", &g.sw_down},     {"sw_up", &g.sw_up},
          {"sw_previous", &g.sw_previous}, {"sw_lolast", &g.sw_lolast}, {"sw_hilast", &g.sw_hilast},
          {"sw_default", &g.sw_default}};
      for (const auto& [name, value] : switches)
        if (*value) item_int(text, name, **value);
      if (g.sw_label) item(text, "sw_label", escape_sfz_value(*g.sw_label));
      if (g.amp_eg_source) write_envelope(text, "ampeg", *g.amp_eg_source);
      if (g.filter_eg_source) write_envelope(text, "fileg", *g.filter_eg_source);
      for (int k = 0; k < 4; ++k)
        if (g.lfo_sources[static_cast<std::size_t>(k)])
          write_lfo(text, k + 1, *g.lfo_sources[static_cast<std::size_t>(k)]);
      if (g.filter_source) write_filter(text, *g.filter_source);
      write_extras(text, g.extra_sfz_opcodes);
      text += "\n";
      for (const EngineZone& z : g.zones) {
        const SampleData* key = z.sample.get();
        std::string file_name;
        if (const auto it = written.find(key); it != written.end()) {
          file_name = it->second;
        } else {
          ++counter;
          char number[24];
          std::snprintf(number, sizeof number, "%03llu", static_cast<unsigned long long>(counter));
          file_name =
              file_safe_name(std::string(number) + "_" + g.name + "_" + (z.name.empty() ? "sample" : z.name)) + ".wav";
          static const SampleData kEmpty{};
          const SampleData& s = key != nullptr ? *key : kEmpty;
          auto bytes = wav_file_bytes(s.left, s.right_channel(), s.sample_rate);
          if (!bytes) return make_error("write sample " + file_name + ": " + bytes.error());
          auto ok = replace_file_atomically(sample_dir / file_name, *bytes);
          if (!ok) return make_error("write sample " + file_name + ": " + ok.error());
          written.emplace(key, file_name);
        }
        text += "<region>";
        item(text, "sample", file_name);
        write_zone(text, z, curves);
        write_extras(text, z.extra_sfz_opcodes);
        text += "\n";
      }
      text += "\n";
    }
  auto ok = replace_file_atomically(path, text);
  if (!ok) return make_error("write SFZ " + path.string() + ": " + ok.error());
  return {};
}

}  // namespace orvane::sampler::formats
