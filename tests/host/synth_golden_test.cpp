// What hosts and saved projects see of the synthesizer's parameters, compared
// with a recorded copy: the count, every row's description, values, value
// texts, text parsing and the state bytes of a fresh and of an edited
// instance. A change here breaks stored projects and host automation lanes, so
// any difference fails; ORVANE_UPDATE_GOLDENS=1 rewrites the copy after a
// deliberate change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/test_host.h"

namespace orvane::testhost {
namespace {

std::string hex_double(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

std::string describe(Instance& inst) {
  std::ostringstream out;
  const clap_plugin_params_t* params = inst.params();
  if (params == nullptr) return "no params extension\n";
  const uint32_t count = params->count(inst.plugin());
  out << "count " << count << "\n";
  for (uint32_t i = 0; i < count; ++i) {
    clap_param_info_t info{};
    if (!params->get_info(inst.plugin(), i, &info)) {
      out << "row " << i << " unanswered\n";
      continue;
    }
    double value = 0.0;
    const bool has_value = params->get_value(inst.plugin(), info.id, &value);
    out << "row " << i << " id " << info.id << " flags " << info.flags << " name '" << info.name << "' module '"
        << info.module << "' min " << hex_double(info.min_value) << " max " << hex_double(info.max_value) << " default "
        << hex_double(info.default_value) << " value " << (has_value ? hex_double(value) : std::string("-")) << "\n";
    const double mid = 0.5 * (info.min_value + info.max_value);
    for (double v : {info.min_value, info.default_value, mid, info.max_value}) {
      char text[256] = {};
      const bool ok = params->value_to_text(inst.plugin(), info.id, v, text, sizeof text);
      out << "  text " << hex_double(v) << " " << (ok ? std::string("'") + text + "'" : std::string("-")) << "\n";
    }
    for (const char* text : {"0.5", "-3", "abc"}) {
      double parsed = 0.0;
      const bool ok = params->text_to_value(inst.plugin(), info.id, text, &parsed);
      out << "  parse '" << text << "' " << (ok ? hex_double(parsed) : std::string("-")) << "\n";
    }
  }
  // Ids past the last one.
  for (clap_id id : {734u, 100000u}) {
    double value = 0.0;
    const bool ok = params->get_value(inst.plugin(), id, &value);
    out << "probe " << id << " " << (ok ? hex_double(value) : std::string("-")) << "\n";
  }
  return out.str();
}

std::string saved_state(Instance& inst) {
  OutStream stream;
  if (!inst.state()->save(inst.plugin(), stream.clap())) return "state save failed\n";
  return std::string(stream.bytes().begin(), stream.bytes().end()) + "\n";
}

std::string golden_path() { return std::string(ORVANE_GOLDEN_DIR) + "/synth_params.golden"; }

TEST(SynthGolden, ParametersAndStateMatchTheRecordedCopy) {
  auto module = Module::load(ORVANE_MODULE_PATH);
  ASSERT_TRUE(module) << module.error();
  Host host;
  auto inst = Instance::create(**module, host, "com.orvane.synth");
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(inst->init());

  std::string text = "== fresh\n" + describe(*inst) + "== fresh state\n" + saved_state(*inst);

  // Host edits, in range, out of range and between steps, through a flush.
  InputQueue in;
  in.push(param_value_event(0, 8.0));       // Osc1 Type
  in.push(param_value_event(32, 1234.56));  // Filter1 Cutoff
  in.push(param_value_event(33, 99.0));     // Filter1 Resonance, above range
  in.push(param_value_event(3, -250.0));    // Osc1 Fine, below range
  in.push(param_value_event(4, 0.123456));  // Osc1 Shape, between steps
  in.push(param_value_event(720, 2.5));     // Osc1EG Attack
  inst->flush(&in, nullptr);
  text += "== edited\n" + describe(*inst) + "== edited state\n" + saved_state(*inst);

  if (std::getenv("ORVANE_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(golden_path(), std::ios::binary) << text;
    GTEST_SKIP() << "rewrote " << golden_path();
  }
  std::ifstream file(golden_path(), std::ios::binary);
  ASSERT_TRUE(file) << "missing " << golden_path();
  std::stringstream want;
  want << file.rdbuf();
  // Line by line, so a failure names the first line that differs.
  std::istringstream got_lines(text);
  std::istringstream want_lines(want.str());
  std::string got_line;
  std::string want_line;
  size_t line = 0;
  while (true) {
    const bool g = static_cast<bool>(std::getline(got_lines, got_line));
    const bool w = static_cast<bool>(std::getline(want_lines, want_line));
    ++line;
    if (!g && !w) break;
    ASSERT_EQ(g, w) << "line " << line << ": one text ends early";
    ASSERT_EQ(got_line, want_line) << "line " << line;
  }
}

}  // namespace
}  // namespace orvane::testhost
