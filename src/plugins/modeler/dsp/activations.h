// The non-linear activations of the neural amp models: eleven kinds, looked up
// by their configuration names, applied to a whole row of samples at once
// (apply_slice, through the vector kernels) or to one value (apply_one).
//
// Objects are immutable once built and shared by reference count between the
// registry and every layer that uses them, so any thread may apply them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/base/json.h"
#include "plugins/modeler/dsp/model_error.h"

namespace orvane::modeler {

class Activation {
 public:
  virtual ~Activation() = default;
  // The kind name and, for the kinds with parameters, their values.
  virtual std::string describe() const = 0;
  // Every value of the slice replaced by its activation. A PReLU gives
  // position i the slope i modulo its slope count.
  virtual void apply_slice(std::span<float> values) const = 0;
  virtual float apply_one(float v) const = 0;
  // A whole channel row: a PReLU gives every value the slope of row `row`
  // (modulo its slope count); every other kind is apply_slice.
  virtual void apply_row(std::span<float> values, std::size_t row) const { apply_slice(values); }
};

using ActivationHandle = std::shared_ptr<const Activation>;

// The shared object registered under `name` (exact comparison), or null.
ActivationHandle lookup_activation(std::string_view name);

// One activation entry of a configuration: a name, or an object whose "type"
// names it, with its parameters. A PReLU with an empty slope list is refused:
// it has no slope to apply.
ModelResult<ActivationHandle> parse_activation(const json::Value& value);

// The value of the last member called `name` of an object (null for any
// other value or a missing member); the model readers' one lookup.
const json::Value* json_member(const json::Value& v, std::string_view name);

// The rational tanh of the models (the vector kernels' formula), one value.
float fast_tanh(float v);

}  // namespace orvane::modeler
