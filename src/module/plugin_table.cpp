// The plug-in table of the factory: the 22 plug-ins in factory order.
#include "module/plugin_table.h"

#include "plugins/equalizer/plugin.h"
#include "plugins/compressor/plugin.h"
#include "plugins/limiter/plugin.h"
#include "plugins/saturator/plugin.h"
#include "plugins/drums/plugin.h"
#include "plugins/modeler/plugin.h"
#include "plugins/reverb/plugin.h"
#include "plugins/delay/plugin.h"
#include "plugins/deesser/plugin.h"
#include "plugins/stereo/plugin.h"
#include "plugins/kick/plugin.h"
#include "plugins/vumeter/plugin.h"
#include "plugins/synth/plugin.h"
#include "plugins/tuner/plugin.h"
#include "plugins/wah/plugin.h"
#include "plugins/sampler/plugin.h"
#include "plugins/chorus/plugin.h"
#include "plugins/phaser/plugin.h"
#include "plugins/formant/plugin.h"
#include "plugins/flanger/plugin.h"
#include "plugins/vocoder/plugin.h"
#include "plugins/random/plugin.h"

namespace orvane {

const std::array<PluginFactoryEntry, kPluginCount> plugin_table = {{
    {equalizer::plugin_descriptor, equalizer::create_instance},
    {compressor::plugin_descriptor, compressor::create_instance},
    {limiter::plugin_descriptor, limiter::create_instance},
    {saturator::plugin_descriptor, saturator::create_instance},
    {drums::plugin_descriptor, drums::create_instance},
    {modeler::plugin_descriptor, modeler::create_instance},
    {reverb::plugin_descriptor, reverb::create_instance},
    {delay::plugin_descriptor, delay::create_instance},
    {deesser::plugin_descriptor, deesser::create_instance},
    {stereo::plugin_descriptor, stereo::create_instance},
    {kick::plugin_descriptor, kick::create_instance},
    {vumeter::plugin_descriptor, vumeter::create_instance},
    {synth::plugin_descriptor, synth::create_instance},
    {tuner::plugin_descriptor, tuner::create_instance},
    {wah::Wah::descriptor, wah::Wah::create},
    {sampler::plugin_descriptor, sampler::create_instance},
    {chorus::Chorus::descriptor, chorus::Chorus::create},
    {phaser::Phaser::descriptor, phaser::Phaser::create},
    {formant::plugin_descriptor, formant::create_instance},
    {flanger::plugin_descriptor, flanger::create_instance},
    {vocoder::plugin_descriptor, vocoder::create_instance},
    {random::plugin_descriptor, random::create_instance},
}};

}  // namespace orvane
