// Tests of the test host itself: if it mis-reports a thread, drops an event or
// miscounts an allocation, every end-to-end test built on it is wrong.
#include <elf.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "host/selftest_probe.h"
#include "host/test_host.h"

namespace orvane::testhost {
namespace {

constexpr const char* kPluginPath = ORVANE_SELFTEST_PLUGIN;
constexpr const char* kPluginId = "org.orvane.host-selftest";

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Keeps `p` alive in the eyes of the optimiser, so new/delete pairs stay.
void escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// ---- ELF reader ---------------------------------------------------------------------

TEST(HostElfSymbols, ListsExactlyTheDefinedExportsOfAModule) {
  // The module also imports malloc, strcmp and the sanitizer runtime; those
  // are undefined entries of the same table and must not be listed.
  auto names = exported_dynamic_symbols(kPluginPath);
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"clap_entry", "orvane_selftest_probe"}));
}

TEST(HostElfSymbols, RejectsDamagedFilesWithoutReadingOutside) {
  const std::vector<unsigned char> good = read_file(kPluginPath);
  ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr ehdr;
  std::memcpy(&ehdr, good.data(), sizeof(ehdr));

  auto section_offset = [&](unsigned type) -> size_t {
    for (size_t i = 0; i < ehdr.e_shnum; ++i) {
      Elf64_Shdr s;
      std::memcpy(&s, good.data() + ehdr.e_shoff + i * sizeof(s), sizeof(s));
      if (s.sh_type == type) return ehdr.e_shoff + i * sizeof(s);
    }
    return 0;
  };
  const size_t dynsym_at = section_offset(SHT_DYNSYM);
  ASSERT_NE(dynsym_at, 0u);

  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "too short"},
      {"text",
       [](auto& b) {
         b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
       },
       "too short"},
      {"bad magic", [](auto& b) { b[1] = 'X'; }, "not an ELF"},
      {"32-bit", [](auto& b) { b[EI_CLASS] = ELFCLASS32; }, "64-bit"},
      {"big-endian", [](auto& b) { b[EI_DATA] = ELFDATA2MSB; }, "little-endian"},
      {"header only", [](auto& b) { b.resize(sizeof(Elf64_Ehdr)); }, "section header table"},
      {"section table past the end",
       [](auto& b) {
         const uint64_t off = b.size() - 8;
         std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_shoff), &off, sizeof(off));
       },
       "section header table"},
      {"dynsym past the end",
       [&](auto& b) {
         const uint64_t off = b.size();
         std::memcpy(b.data() + dynsym_at + offsetof(Elf64_Shdr, sh_offset), &off, sizeof(off));
       },
       ".dynsym out of the file"},
      {"string table link out of range",
       [&](auto& b) {
         const uint32_t link = 0xffff;
         std::memcpy(b.data() + dynsym_at + offsetof(Elf64_Shdr, sh_link), &link, sizeof(link));
       },
       "string table"},
      {"no dynsym",
       [&](auto& b) {
         const uint32_t type = SHT_PROGBITS;
         std::memcpy(b.data() + dynsym_at + offsetof(Elf64_Shdr, sh_type), &type, sizeof(type));
       },
       "no .dynsym"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = good;
    c.damage(bytes);
    // Exact-size copy, so AddressSanitizer sees any read past the image.
    auto result = exported_dynamic_symbols_of(bytes, c.name);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
  }
}

// ---- Module ---------------------------------------------------------------------------

TEST(HostModule, LoadInitialisesWithThePathAndDeinitialisesOnce) {
  int deinit_calls = 0;
  {
    auto module = Module::load(kPluginPath);
    ASSERT_TRUE(module) << module.error();
    auto probe_fn = reinterpret_cast<SelftestProbeFn>((*module)->symbol("orvane_selftest_probe"));
    ASSERT_NE(probe_fn, nullptr);
    SelftestProbe* probe = probe_fn();
    EXPECT_EQ(probe->init_calls, 1u);
    EXPECT_STREQ(probe->init_path, kPluginPath);
    probe->deinit_counter = &deinit_calls;
    ASSERT_EQ((*module)->descriptors().size(), 1u);
    EXPECT_STREQ((*module)->descriptors()[0]->id, kPluginId);
    EXPECT_EQ(deinit_calls, 0);
  }
  EXPECT_EQ(deinit_calls, 1);
}

int g_entry_deinits = 0;
bool init_ok(const char*) { return true; }
bool init_fails(const char*) { return false; }
void count_deinit() { ++g_entry_deinits; }
const void* no_factory(const char*) { return nullptr; }

TEST(HostModule, RefusesUnusableModulesAndNeverDeinitialisesThem) {
  const std::string garbage = (std::filesystem::temp_directory_path() / "orvane-host-selftest-garbage.clap").string();
  std::ofstream(garbage) << "not a shared object";

  const clap_plugin_entry_t failing_init{CLAP_VERSION, init_fails, count_deinit, no_factory};
  const clap_plugin_entry_t version_zero{{0, 9, 0}, init_ok, count_deinit, no_factory};
  const clap_plugin_entry_t null_deinit{CLAP_VERSION, init_ok, nullptr, no_factory};

  struct Case {
    const char* name;
    std::function<Result<std::unique_ptr<Module>>()> load;
    const char* error;
  };
  const Case cases[] = {
      {"missing file", [] { return Module::load("/nonexistent/orvane.clap"); }, "dlopen failed"},
      {"not a shared object", [&] { return Module::load(garbage); }, "dlopen failed"},
      {"init returns false", [&] { return Module::from_entry(&failing_init); }, "init returned false"},
      {"CLAP 0.x", [&] { return Module::from_entry(&version_zero); }, "CLAP version 0.9"},
      {"null deinit", [&] { return Module::from_entry(&null_deinit); }, "null function"},
      {"null entry", [] { return Module::from_entry(nullptr); }, "null"},
  };
  g_entry_deinits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto module = c.load();
    ASSERT_FALSE(module);
    EXPECT_NE(module.error().find(c.error), std::string::npos) << module.error();
  }
  EXPECT_EQ(g_entry_deinits, 0);
  std::filesystem::remove(garbage);
}

// ---- event queues ------------------------------------------------------------------------

TEST(HostInputQueue, EachRecordEndsWhereItsHeaderSaysSoOverReadsAreCaught) {
  InputQueue queue;
  clap_event_param_value_t truncated = param_value_event(3, 0.25, 10);
  truncated.header.size = 20;
  clap_event_param_value_t too_small = param_value_event(3, 0.25);
  too_small.header.size = 4;  // less than a header: the record still holds one
  queue.push(truncated).push(too_small).push(note_on_event(60, 0.5, 12)).push(midi_event(0x90, 60, 100));

  const clap_input_events_t* list = queue.clap();
  ASSERT_EQ(list->size(list), 4u);
  EXPECT_EQ(list->get(list, 4), nullptr);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->get(list, i)) % alignof(clap_event_param_value_t), 0u) << i;

  const clap_event_header_t* h = list->get(list, 0);
  EXPECT_EQ(h->size, 20u);
  EXPECT_EQ(h->time, 10u);
  EXPECT_EQ(reinterpret_cast<const clap_event_param_value_t*>(h)->param_id, 3u);
  EXPECT_EQ(list->get(list, 2)->type, CLAP_EVENT_NOTE_ON);
  EXPECT_EQ(reinterpret_cast<const clap_event_note_t*>(list->get(list, 2))->key, 60);
  EXPECT_EQ(reinterpret_cast<const clap_event_midi_t*>(list->get(list, 3))->data[2], 100);
#if defined(__SANITIZE_ADDRESS__)
  const auto* first = reinterpret_cast<const char*>(list->get(list, 0));
  EXPECT_FALSE(__asan_address_is_poisoned(first + 19));
  EXPECT_TRUE(__asan_address_is_poisoned(first + 20));
  const auto* second = reinterpret_cast<const char*>(list->get(list, 1));
  EXPECT_FALSE(__asan_address_is_poisoned(second + sizeof(clap_event_header_t) - 1));
  EXPECT_TRUE(__asan_address_is_poisoned(second + sizeof(clap_event_header_t)));
#endif
}

TEST(HostOutputQueue, ModesDecideWhichPushesAreKept) {
  struct Case {
    const char* name;
    std::function<void(OutputQueue&)> configure;
    std::vector<bool> accepted;  // for five pushes with times 0..4
  };
  const Case cases[] = {
      {"accept all", [](OutputQueue&) {}, {true, true, true, true, true}},
      {"refuse all", [](OutputQueue& q) { q.refuse_all(); }, {false, false, false, false, false}},
      {"first two", [](OutputQueue& q) { q.accept_first(2); }, {true, true, false, false, false}},
      {"first none", [](OutputQueue& q) { q.accept_first(0); }, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputQueue queue;
    c.configure(queue);
    // Twice: clear() must restore the mode's budget.
    for (int round = 0; round < 2; ++round) {
      queue.clear();
      std::vector<bool> got;
      std::vector<uint32_t> expected_times;
      for (uint32_t t = 0; t < 5; ++t) {
        const auto ev = gesture_begin_event(1, t);
        got.push_back(queue.clap()->try_push(queue.clap(), &ev.header));
        if (c.accepted[t]) expected_times.push_back(t);
      }
      EXPECT_FALSE(queue.clap()->try_push(queue.clap(), nullptr));
      EXPECT_EQ(got, c.accepted);
      ASSERT_EQ(queue.size(), expected_times.size());
      for (size_t i = 0; i < queue.size(); ++i) EXPECT_EQ(queue.header(i).time, expected_times[i]);
      EXPECT_EQ(queue.push_attempts(), 6u);
      EXPECT_EQ(queue.refused(), 6u - expected_times.size());
    }
  }
}

TEST(HostOutputQueue, KeepsCopiesAndViewsOnlyWellFormedEvents) {
  OutputQueue queue;
  auto push = [&](auto ev) { queue.clap()->try_push(queue.clap(), &ev.header); };
  push(gesture_begin_event(7, 1));
  push(param_value_event(7, 0.5, 2));
  clap_event_param_value_t short_value = param_value_event(7, 0.75, 3);
  short_value.header.size = 24;
  push(short_value);
  push(gesture_end_event(7, 4));
  push(note_off_event(64, 0.0, 5));

  EXPECT_EQ(queue.types(),
            (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE,
                                   CLAP_EVENT_PARAM_GESTURE_END, CLAP_EVENT_NOTE_OFF}));
  // The short value event is kept as pushed but has no typed view.
  EXPECT_EQ(queue.header(2).size, 24u);
  EXPECT_EQ(queue.param_value(2), nullptr);
  EXPECT_EQ(queue.param_value(0), nullptr);
  const auto values = queue.param_values();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].param_id, 7u);
  EXPECT_EQ(values[0].value, 0.5);
  const auto gestures = queue.gestures();
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_EQ(gestures[0].header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(gestures[1].header.type, CLAP_EVENT_PARAM_GESTURE_END);
  ASSERT_NE(queue.note(4), nullptr);
  EXPECT_EQ(queue.note(4)->key, 64);
}

// ---- streams ----------------------------------------------------------------------------------

// Writes like a careful plug-in: repeat until everything is taken, stop on an
// error, a zero, or a host that claims more than it was offered.
void write_all(const clap_ostream_t* s, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const int64_t n = s->write(s, data.data() + done, data.size() - done);
    if (n <= 0 || static_cast<uint64_t>(n) > data.size() - done) return;
    done += static_cast<size_t>(n);
  }
}

TEST(HostOutStream, BehavesAsConfigured) {
  struct Case {
    const char* name;
    std::function<void(OutStream&)> configure;
    std::vector<int64_t> results;
    std::string collected;
  };
  const Case cases[] = {
      {"takes everything", [](OutStream&) {}, {10}, "0123456789"},
      {"three per call", [](OutStream& s) { s.set_max_per_call(3); }, {3, 3, 3, 1}, "0123456789"},
      {"fails at once", [](OutStream& s) { s.fail_after(0); }, {-1}, ""},
      {"fails after four",
       [](OutStream& s) {
         s.set_max_per_call(3);
         s.fail_after(4);
       },
       {3, 1, -1},
       "0123"},
      {"ends after four", [](OutStream& s) { s.stop_after(4); }, {4, 0}, "0123"},
      {"claims more than offered", [](OutStream& s) { s.over_report(5); }, {15}, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutStream stream;
    c.configure(stream);
    write_all(stream.clap(), "0123456789");
    EXPECT_EQ(stream.results(), c.results);
    EXPECT_EQ(stream.calls(), c.results.size());
    EXPECT_EQ(std::string(stream.bytes().begin(), stream.bytes().end()), c.collected);
  }
}

// Reads like a careful plug-in through an 8-byte buffer.
std::string read_all(const clap_istream_t* s) {
  std::string out;
  char buffer[8];
  for (;;) {
    const int64_t n = s->read(s, buffer, sizeof(buffer));
    if (n <= 0 || static_cast<uint64_t>(n) > sizeof(buffer)) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

TEST(HostInStream, BehavesAsConfigured) {
  struct Case {
    const char* name;
    std::function<void(InStream&)> configure;
    std::vector<int64_t> results;
    std::string delivered;
  };
  const Case cases[] = {
      {"whole buffers", [](InStream&) {}, {8, 2, 0}, "0123456789"},
      {"three per call", [](InStream& s) { s.set_max_per_call(3); }, {3, 3, 3, 1, 0}, "0123456789"},
      {"fails after five",
       [](InStream& s) {
         s.set_max_per_call(3);
         s.fail_after(5);
       },
       {3, 2, -1},
       "01234"},
      {"claims more than asked", [](InStream& s) { s.over_report(1); }, {9}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InStream stream(std::string_view("0123456789"));
    c.configure(stream);
    EXPECT_EQ(read_all(stream.clap()), c.delivered);
    EXPECT_EQ(stream.results(), c.results);
    EXPECT_EQ(stream.calls(), c.results.size());
  }
}

// ---- allocation watch ------------------------------------------------------------------------

TEST(HostAllocWatch, CountsOnlyTheMarkedThreadAndNotWhilePaused) {
  std::latch go(1), done(1);
  std::thread other([&] {
    go.wait();
    for (int i = 0; i < 100; ++i) {
      auto* p = new int(i);
      escape(p);
      delete p;
    }
    done.count_down();
  });

  AllocWatch::begin_counting();
  go.count_down();
  done.wait();
  EXPECT_EQ(AllocWatch::end_counting(), 0u) << "allocations of another thread were counted";
  other.join();

  AllocWatch::begin_counting();
  auto* p = new int(1);
  escape(p);
  {
    AllocWatch::Pause pause;
    auto* q = new int(2);
    escape(q);
    delete q;
  }
  delete p;
  // One allocation and one free; the paused pair is not counted.
  EXPECT_EQ(AllocWatch::end_counting(), 2u) << AllocWatch::mechanism();
  EXPECT_EQ(AllocWatch::allocations(), 1u);
  EXPECT_EQ(AllocWatch::frees(), 1u);

  // A free alone counts: memory allocated elsewhere and released here.
  auto* elsewhere = new int(4);
  escape(elsewhere);
  AllocWatch::begin_counting();
  delete elsewhere;
  EXPECT_EQ(AllocWatch::end_counting(), 1u);
  EXPECT_EQ(AllocWatch::frees(), 1u);

  auto* after = new int(3);
  escape(after);
  delete after;
  EXPECT_EQ(AllocWatch::count(), 1u) << "counting continued after end_counting";
}

// ---- host and instance, against the self-test plug-in ------------------------------------------

class HostWithPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(kPluginPath);
    ASSERT_TRUE(loaded) << loaded.error();
    module_ = std::move(*loaded);
    probe_ = reinterpret_cast<SelftestProbeFn>(module_->symbol("orvane_selftest_probe"))();
  }

  std::unique_ptr<Instance> start() {
    auto inst = Instance::create(*module_, host_, kPluginId);
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return inst;
    EXPECT_TRUE(inst->init());
    EXPECT_TRUE(inst->activate(48000.0, 1, 256));
    EXPECT_TRUE(inst->start_processing());
    return inst;
  }

  // Declared first so that it is destroyed last, after the host.
  std::unique_ptr<Module> module_;
  Host host_;
  SelftestProbe* probe_ = nullptr;
  std::vector<Channels> in_ = {Channels(2, std::vector<float>(64))};
  std::vector<Channels> out_ = {Channels(2, std::vector<float>(64))};
};

TEST_F(HostWithPlugin, ProcessRunsOnTheAudioThreadOverTheCallersBuffersAndQueues) {
  auto inst = start();
  ASSERT_NE(inst, nullptr);
  for (size_t c = 0; c < 2; ++c)
    for (size_t f = 0; f < 64; ++f) in_[0][c][f] = static_cast<float>(c * 100 + f);

  InputQueue events;
  events.push(param_value_event(5, 0.25, 3)).push(note_on_event(60, 1.0, 9));
  OutputQueue echoed;
  EXPECT_EQ(inst->process_block(64, in_, out_, &events, &echoed), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(probe_->steady_time, 0);
  EXPECT_EQ(inst->process_block(32, in_, out_), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(probe_->steady_time, 64);

  EXPECT_TRUE(probe_->process_on_audio_thread);
  EXPECT_FALSE(probe_->process_on_main_thread);
  EXPECT_TRUE(probe_->transport_null);
  EXPECT_EQ(out_[0][1][63], 2.0f * in_[0][1][63]);
  EXPECT_EQ(out_[0][0][5], 10.0f);
  ASSERT_EQ(echoed.size(), 2u);
  ASSERT_NE(echoed.param_value(0), nullptr);
  EXPECT_EQ(echoed.param_value(0)->value, 0.25);
  EXPECT_EQ(echoed.header(1).time, 9u);

  // Typed extension access goes through the plug-in's get_extension.
  ASSERT_NE(inst->latency(), nullptr);
  EXPECT_EQ(inst->latency()->get(inst->plugin()), 7u);
  EXPECT_EQ(inst->params(), nullptr);
}

TEST_F(HostWithPlugin, BufferFaultsReachThePluginAsDescribed) {
  struct Case {
    BufferFault fault;
    SelftestPortSeen seen;
  };
  const Case cases[] = {
      {BufferFault::null_data32, {2, true, false}},
      {BufferFault::null_first_channel, {2, false, true}},
      {BufferFault::zero_channels_null_data, {0, true, false}},
  };
  auto inst = start();
  ASSERT_NE(inst, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    BlockOptions options;
    options.faults = {{true, 0, c.fault}};
    EXPECT_EQ(inst->process_block(64, in_, out_, nullptr, nullptr, options), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(probe_->input_count, 1u);
    EXPECT_EQ(probe_->inputs[0].channel_count, c.seen.channel_count);
    EXPECT_EQ(probe_->inputs[0].data32_null, c.seen.data32_null);
    EXPECT_EQ(probe_->inputs[0].first_channel_null, c.seen.first_channel_null);
  }
}

TEST_F(HostWithPlugin, ShortChannelFailsTheTestInsteadOfReachingThePlugin) {
  auto inst = start();
  ASSERT_NE(inst, nullptr);
  out_[0][1].resize(10);
  clap_process_status status = CLAP_PROCESS_CONTINUE;
  EXPECT_NONFATAL_FAILURE(status = inst->process_block(64, in_, out_), "output port 0 channel 1 holds 10");
  EXPECT_EQ(status, CLAP_PROCESS_ERROR);
  EXPECT_EQ(probe_->process_calls, 0u);
}

TEST_F(HostWithPlugin, CallLogKeepsThreadsAndPumpServesRequestsMadeWhileServing) {
  auto inst = start();
  ASSERT_NE(inst, nullptr);
  probe_->request_callback_in_process = true;
  probe_->extra_callback_requests = 2;
  inst->process_block(64, in_, out_);
  EXPECT_TRUE(host_.callback_requested());

  EXPECT_EQ(inst->pump_main_thread(), 3u);
  EXPECT_FALSE(host_.callback_requested());
  EXPECT_EQ(probe_->on_main_thread_calls, 3u);
  EXPECT_EQ(host_.count(HostCallKind::params_rescan), 3u);
  EXPECT_EQ(host_.calls_of(HostCallKind::params_rescan)[0].flags, CLAP_PARAM_RESCAN_VALUES);
  EXPECT_EQ(host_.count(HostCallKind::request_callback), 3u);

  EXPECT_TRUE(host_.all_on_main_thread({HostCallKind::params_rescan, HostCallKind::state_mark_dirty}));
  // The first request came from process: the check must name it.
  const auto off_main = host_.all_on_main_thread({HostCallKind::request_callback});
  EXPECT_FALSE(off_main);
  EXPECT_NE(std::string(off_main.message()).find("request_callback on the audio thread"), std::string::npos)
      << off_main.message();

  const auto requests = host_.calls_of(HostCallKind::request_callback);
  EXPECT_TRUE(requests[0].on_audio_thread);
  EXPECT_EQ(requests[0].thread, host_.audio_thread().id());
  EXPECT_FALSE(requests[0].on_main_thread);
  EXPECT_TRUE(requests[1].on_main_thread);
  EXPECT_FALSE(requests[1].on_audio_thread);
  EXPECT_EQ(requests[1].thread, host_.main_thread());

  // Calls through this host once the plug-in is gone are flagged.
  EXPECT_TRUE(host_.no_calls_after_destroy());
  inst.reset();
  host_.clap()->request_callback(host_.clap());
  EXPECT_FALSE(host_.no_calls_after_destroy());
}

TEST_F(HostWithPlugin, ExtensionModesDecideWhatThePluginFinds) {
  struct Case {
    ExtensionMode mode;
    bool present;
    bool slots;
  };
  const Case cases[] = {
      {ExtensionMode::present, true, true},
      {ExtensionMode::absent, false, false},
      {ExtensionMode::null_slots, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    host_.set_extension_mode(CLAP_EXT_THREAD_CHECK, c.mode);
    auto inst = Instance::create(*module_, host_, kPluginId);
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->init());
    EXPECT_EQ(probe_->thread_check_present, c.present);
    EXPECT_EQ(probe_->thread_check_slots, c.slots);
  }
  EXPECT_NONFATAL_FAILURE(host_.set_extension_mode("clap.unknown", ExtensionMode::absent), "no extension");
}

TEST_F(HostWithPlugin, AllocationAfterWarmupFailsTheTestAndHostBookkeepingIsNotCharged) {
  auto inst = start();
  ASSERT_NE(inst, nullptr);
  inst->expect_no_alloc_after_warmup(2);

  // Host-side work inside process (event copies, the call log) is not the
  // plug-in's allocation.
  probe_->request_callback_in_process = true;
  InputQueue events;
  for (uint32_t i = 0; i < 50; ++i) events.push(param_value_event(i, 0.5, i));
  OutputQueue echoed;
  inst->process_block(64, in_, out_, &events, &echoed);
  EXPECT_EQ(inst->last_allocations(), 0u);
  EXPECT_EQ(echoed.size(), 50u);

  probe_->allocate_in_process = true;
  inst->process_block(64, in_, out_);       // block 1: still warming up
  EXPECT_EQ(inst->last_allocations(), 2u);  // the probe allocates and frees
  EXPECT_NONFATAL_FAILURE(inst->process_block(64, in_, out_), "process allocated 1 and freed 1 time(s) in block 2");

  probe_->allocate_in_process = false;
  inst->process_block(64, in_, out_);
  EXPECT_EQ(inst->last_allocations(), 0u);
}

TEST(HostAudioThread, RunsJobsThereAndPassesResultsAndErrorsBack) {
  Host host_;
  const std::thread::id audio = host_.audio_thread().id();
  EXPECT_NE(audio, std::this_thread::get_id());
  EXPECT_EQ(host_.run_on_audio_thread([] { return std::this_thread::get_id(); }), audio);
  EXPECT_TRUE(host_.run_on_audio_thread([&] { return host_.is_audio_thread() && !host_.is_main_thread(); }));
  // A job that runs a job runs it in place instead of waiting for itself.
  EXPECT_EQ(host_.run_on_audio_thread([&] { return host_.run_on_audio_thread([] { return 41; }) + 1; }), 42);
  EXPECT_THROW(host_.run_on_audio_thread([] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(host_.run_on_audio_thread([] { return std::this_thread::get_id(); }), audio);
}

}  // namespace
}  // namespace orvane::testhost
