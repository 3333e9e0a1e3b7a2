#pragma once
// A modeler instance from orvane.clap through the test host, with a scratch
// directory of its own (per process and test) for the files a test writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/instance_fixture.h"
#include "plugins/modeler/plugin.h"
#include "plugins/modeler/shared_state.h"

namespace orvane::testhost {

class ModelerFixture : public InstanceFixture {
 protected:
  explicit ModelerFixture(const char* dir_prefix) : InstanceFixture("com.orvane.modeler"), prefix_(dir_prefix) {}

  void SetUp() override {
    InstanceFixture::SetUp();
    dir_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    InstanceFixture::TearDown();
    std::filesystem::remove_all(dir_);
  }

  modeler::ModelerShared& shared(Instance& inst) { return modeler::modeler_shared_of(inst.plugin()); }
  modeler::ModelerShared& shared() { return shared(*inst_); }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace orvane::testhost
