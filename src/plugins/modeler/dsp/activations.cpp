#include "plugins/modeler/dsp/activations.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "common/dsp/kernels.h"

namespace orvane::modeler {

namespace {

std::string number_text(float v) { return std::to_string(v); }

// tanh in single precision within two units in the last place of the C
// library's tanhf, with no call and no branch per value, so it runs in vector
// lanes: an odd polynomial below 0.625, 1 - 2 / (e^2|x| + 1) above (e^t by
// range reduction to t - n ln 2 and a polynomial), +-1 from 10 on; zeros keep
// their sign and NaN passes. Written once for a float type F (a float or a
// GCC vector of floats) and its integer twin I; every lane computes the
// scalar form's operations in the same order, so the results agree bit for
// bit whatever the width.
#define ORVANE_TANH_BODY(out, F, I, convert_to_int, convert_to_float, as_float)                                   \
  const F a = x < 0.0f ? -x : x;                                                                                  \
  const F z = x * x;                                                                                              \
  const F small =                                                                                                 \
      ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -     \
       3.33332819422e-1f) *                                                                                       \
          z * x +                                                                                                 \
      x;                                                                                                          \
  const F t = a < 10.0f ? a + a : F{} + 20.0f;                                                                    \
  const I n = convert_to_int(t * 1.44269504088896341f + 0.5f); /* t >= 0: truncation is floor */                  \
  const F fn = convert_to_float(n);                                                                               \
  const F r = (t - fn * 0.693359375f) - fn * -2.12194440e-4f;                                                     \
  const F r2 = r * r;                                                                                             \
  const F p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r + \
                1.6666665459e-1f) *                                                                               \
                   r +                                                                                            \
               5.0000001201e-1f) *                                                                                \
                  r2 +                                                                                            \
              r + 1.0f;                                                                                           \
  const F e = p * as_float((n + 127) << 23);                                                                      \
  const F large = 1.0f - 2.0f / (e + 1.0f);                                                                       \
  const F result = a < 0.625f ? small : (x < 0.0f ? -large : large);                                              \
  out = (a == 0.0f || x != x) ? x : result;

#define ORVANE_SCALAR_TO_INT(v) static_cast<int32_t>(v)
#define ORVANE_SCALAR_TO_FLOAT(v) static_cast<float>(v)
#define ORVANE_SCALAR_AS_FLOAT(v) std::bit_cast<float>(v)
inline float tanh_value(float x) {
  float y;
  ORVANE_TANH_BODY(y, float, int32_t, ORVANE_SCALAR_TO_INT, ORVANE_SCALAR_TO_FLOAT, ORVANE_SCALAR_AS_FLOAT)
  return y;
}

typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

#define ORVANE_VECTOR_TO_INT(v) __builtin_convertvector(v, I)
#define ORVANE_VECTOR_TO_FLOAT(v) __builtin_convertvector(v, F)
#define ORVANE_VECTOR_AS_FLOAT(v) ((F)(v))
#define ORVANE_TANH_ROW(name, target, FloatType, IntType, W)                                                         \
  target void name(float* v, std::size_t n) {                                                                        \
    using F = FloatType;                                                                                             \
    using I = IntType;                                                                                               \
    std::size_t i = 0;                                                                                               \
    for (; i + W <= n; i += W) {                                                                                     \
      F x;                                                                                                           \
      std::memcpy(&x, v + i, sizeof x);                                                                              \
      F y;                                                                                                           \
      {ORVANE_TANH_BODY(y, F, I, ORVANE_VECTOR_TO_INT, ORVANE_VECTOR_TO_FLOAT, ORVANE_VECTOR_AS_FLOAT)} std::memcpy( \
          v + i, &y, sizeof y);                                                                                      \
    }                                                                                                                \
    for (; i < n; ++i) v[i] = tanh_value(v[i]);                                                                      \
  }

ORVANE_TANH_ROW(tanh_row_sse2, , Floats4, Ints4, 4)
ORVANE_TANH_ROW(tanh_row_avx2, __attribute__((target("avx2"))), Floats8, Ints8, 8)

// Chosen once when the library loads.
const bool tanh_uses_avx2 = dsp::simd_level() == dsp::kSimdAvx2 || dsp::simd_level() == dsp::kSimdAvx512;

class Tanh final : public Activation {
 public:
  std::string describe() const override { return "Tanh"; }
  void apply_slice(std::span<float> values) const override {
    if (tanh_uses_avx2) {
      tanh_row_avx2(values.data(), values.size());
    } else {
      tanh_row_sse2(values.data(), values.size());
    }
  }
  float apply_one(float v) const override { return tanh_value(v); }
};

// The kinds whose slice form is one vector kernel; apply_one runs the same
// kernel on one value so both forms agree bit for bit.
template <void (*Kernel)(std::span<float>) noexcept>
class KernelActivation final : public Activation {
 public:
  explicit KernelActivation(const char* name) : name_(name) {}
  std::string describe() const override { return name_; }
  void apply_slice(std::span<float> values) const override { Kernel(values); }
  float apply_one(float v) const override {
    Kernel(std::span<float>(&v, 1));
    return v;
  }

 private:
  const char* name_;
};

class LeakyRelu final : public Activation {
 public:
  explicit LeakyRelu(float slope) : slope_(slope) {}
  std::string describe() const override { return "LeakyReLU negative_slope=" + number_text(slope_); }
  void apply_slice(std::span<float> values) const override { dsp::leaky_relu_buffer(values, slope_); }
  float apply_one(float v) const override {
    dsp::leaky_relu_buffer(std::span<float>(&v, 1), slope_);
    return v;
  }

 private:
  float slope_;
};

class Prelu final : public Activation {
 public:
  explicit Prelu(std::vector<float> slopes) : slopes_(std::move(slopes)) {}
  std::string describe() const override {
    std::string s = "PReLU negative_slopes=[";
    for (std::size_t i = 0; i < slopes_.size(); ++i) s += (i ? ", " : "") + number_text(slopes_[i]);
    return s + "]";
  }
  void apply_slice(std::span<float> values) const override {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = one(values[i], slopes_[i % slopes_.size()]);
  }
  void apply_row(std::span<float> values, std::size_t row) const override {
    const float slope = slopes_[row % slopes_.size()];
    for (float& v : values) v = one(v, slope);
  }
  float apply_one(float v) const override { return one(v, slopes_[0]); }

 private:
  static float one(float v, float slope) { return v > 0.0f ? v : v * slope; }
  std::vector<float> slopes_;  // never empty
};

class Sigmoid final : public Activation {
 public:
  std::string describe() const override { return "Sigmoid"; }
  void apply_slice(std::span<float> values) const override {
    for (float& v : values) v = apply_one(v);
  }
  float apply_one(float v) const override { return 1.0f / (1.0f + std::exp(-v)); }
};

class Silu final : public Activation {
 public:
  std::string describe() const override { return "SiLU"; }
  void apply_slice(std::span<float> values) const override {
    for (float& v : values) v = apply_one(v);
  }
  float apply_one(float v) const override { return v * (1.0f / (1.0f + std::exp(-v))); }
};

class LeakyHardTanh final : public Activation {
 public:
  LeakyHardTanh(float min_val, float max_val, float min_slope, float max_slope)
      : min_val_(min_val), max_val_(max_val), min_slope_(min_slope), max_slope_(max_slope) {}
  std::string describe() const override {
    return "LeakyHardTanh min_val=" + number_text(min_val_) + " max_val=" + number_text(max_val_) +
           " min_slope=" + number_text(min_slope_) + " max_slope=" + number_text(max_slope_);
  }
  void apply_slice(std::span<float> values) const override {
    for (float& v : values) v = apply_one(v);
  }
  float apply_one(float v) const override {
    if (v < min_val_) return min_val_ + (v - min_val_) * min_slope_;
    if (v > max_val_) return max_val_ + (v - max_val_) * max_slope_;
    return v;
  }

 private:
  float min_val_, max_val_, min_slope_, max_slope_;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, ActivationHandle, std::less<>> entries;
};

Registry& registry() {
  static Registry* r = [] {
    auto* reg = new Registry();
    reg->entries.emplace("Tanh", std::make_shared<Tanh>());
    reg->entries.emplace("Hardtanh", std::make_shared<KernelActivation<dsp::hard_tanh_buffer>>("HardTanh"));
    reg->entries.emplace("Fasttanh", std::make_shared<KernelActivation<dsp::fast_tanh_buffer>>("FastTanh"));
    reg->entries.emplace("ReLU", std::make_shared<KernelActivation<dsp::relu_buffer>>("ReLU"));
    reg->entries.emplace("LeakyReLU", std::make_shared<LeakyRelu>(0.01f));
    reg->entries.emplace("Sigmoid", std::make_shared<Sigmoid>());
    reg->entries.emplace("SiLU", std::make_shared<Silu>());
    reg->entries.emplace("Hardswish", std::make_shared<KernelActivation<dsp::hard_swish_buffer>>("HardSwish"));
    auto leaky_hard = std::make_shared<LeakyHardTanh>(-1.0f, 1.0f, 0.01f, 0.01f);
    reg->entries.emplace("LeakyHardtanh", leaky_hard);
    reg->entries.emplace("LeakyHardTanh", leaky_hard);
    reg->entries.emplace("PReLU", std::make_shared<Prelu>(std::vector<float>{0.01f}));
    reg->entries.emplace("Softsign", std::make_shared<KernelActivation<dsp::soft_clip_buffer>>("Softsign"));
    return reg;
  }();
  return *r;
}

// A numeric parameter of an activation object; any other type takes the default.
float param(const json::Value& v, std::string_view name, float fallback) {
  const json::Value* p = json_member(v, name);
  if (p == nullptr || p->type != json::Type::Number) return fallback;
  return static_cast<float>(p->number);
}

}  // namespace

const json::Value* json_member(const json::Value& v, std::string_view name) {
  if (v.type != json::Type::Object) return nullptr;
  const json::Value* found = nullptr;
  for (const json::Member& m : v.object)
    if (m.first == name) found = &m.second;
  return found;
}

float fast_tanh(float v) {
  dsp::fast_tanh_buffer(std::span<float>(&v, 1));
  return v;
}

ActivationHandle lookup_activation(std::string_view name) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.entries.find(name);
  return it == r.entries.end() ? nullptr : it->second;
}

ModelResult<ActivationHandle> parse_activation(const json::Value& value) {
  std::string name;
  if (value.type == json::Type::String) {
    name = value.string;
  } else if (value.type == json::Type::Object) {
    const json::Value* type = json_member(value, "type");
    if (type == nullptr || type->type != json::Type::String) return ModelError::config("activation type missing");
    name = type->string;
  } else {
    return ModelError::config("activation must be a string or object");
  }
  static constexpr std::string_view kShared[] = {"Tanh",     "ReLU",     "SiLU",     "Sigmoid",
                                                 "Hardtanh", "Fasttanh", "Softsign", "Hardswish"};
  for (std::string_view s : kShared)
    if (name == s) return lookup_activation(name);
  if (name == "LeakyReLU") {
    return ActivationHandle(std::make_shared<LeakyRelu>(param(value, "negative_slope", 0.01f)));
  }
  if (name == "PReLU") {
    const json::Value* slopes = json_member(value, "negative_slopes");
    if (slopes != nullptr) {
      if (slopes->type != json::Type::Array)
        return ModelError::config("PReLU negative_slopes: " + json::type_error(*slopes, "a sequence").message);
      std::vector<float> list;
      for (const json::Value& e : slopes->array) {
        if (e.type != json::Type::Number)
          return ModelError::config("PReLU negative_slopes: " + json::type_error(e, "f32").message);
        list.push_back(static_cast<float>(e.number));
      }
      if (list.empty()) return ModelError::config("PReLU negative_slopes must be non-empty");
      return ActivationHandle(std::make_shared<Prelu>(std::move(list)));
    }
    return ActivationHandle(std::make_shared<Prelu>(std::vector<float>{param(value, "negative_slope", 0.01f)}));
  }
  if (name == "LeakyHardtanh" || name == "LeakyHardTanh") {
    return ActivationHandle(
        std::make_shared<LeakyHardTanh>(param(value, "min_val", -1.0f), param(value, "max_val", 1.0f),
                                        param(value, "min_slope", 0.01f), param(value, "max_slope", 0.01f)));
  }
  return ModelError::config("unknown activation " + name);
}

}  // namespace orvane::modeler
