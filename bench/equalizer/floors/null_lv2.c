/* An LV2 plug-in that does nothing: stereo audio in and out, and a run call
 * that returns at once. Timed through lv2render it gives that renderer's own
 * cost per call, the floor to take off a peer's figures. */
#include <lv2/core/lv2.h>
#include <stdlib.h>

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features) {
  (void)d;
  (void)rate;
  (void)path;
  (void)features;
  return (LV2_Handle)malloc(1);
}
static void connect_port(LV2_Handle h, uint32_t port, void* data) {
  (void)h;
  (void)port;
  (void)data;
}
static void run(LV2_Handle h, uint32_t n) {
  (void)h;
  (void)n;
}
static void cleanup(LV2_Handle h) { free(h); }

static const LV2_Descriptor descriptor = {
    "urn:orvane:floor:null", instantiate, connect_port, NULL, run, NULL, cleanup, NULL};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : NULL; }
