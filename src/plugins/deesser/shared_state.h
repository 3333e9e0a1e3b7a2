// What the de-esser's instance, process body and editor share: the parameter
// store and the open editor's refresh flag, raised after every block.
#pragma once

#include "common/framework/param_store.h"
#include "common/framework/redraw_slot.h"
#include "plugins/deesser/params.h"

namespace orvane::deesser {

struct DeesserShared {
  ParamStore params{deesser_param_table()};
  RedrawSlot redraw_flag;  // raised after every block
};

}  // namespace orvane::deesser
