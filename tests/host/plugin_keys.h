// The keys of the module's 22 plug-ins, in factory order; a plug-in's id is
// "com.orvane." and its key.
#pragma once

namespace orvane::testhost {

inline constexpr const char* kPluginKeys[] = {"equalizer", "compressor", "limiter", "saturator", "drums",  "modeler",
                                              "reverb",    "delay",      "deesser", "stereo",    "kick",   "vumeter",
                                              "synth",     "tuner",      "wah",     "sampler",   "chorus", "phaser",
                                              "formant",   "flanger",    "vocoder", "random"};

}  // namespace orvane::testhost
