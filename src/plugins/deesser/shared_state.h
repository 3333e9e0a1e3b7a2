// What the de-esser's instance, process body and editor share: the parameter
// store and the open editor's refresh flag.
#pragma once

#include "common/framework/param_store.h"
#include "common/framework/redraw_slot.h"
#include "plugins/deesser/params.h"

namespace orvane::deesser {

struct DeesserShared {
  ParamStore params{deesser_param_table()};
  // The open editor's refresh flag. The editor shows parameters only,
  // whose changes the store announces itself: no block raises it.
  RedrawSlot redraw_flag;
};

}  // namespace orvane::deesser
