// A table of three devices, rows 1 and 3 selected, in a fresh working
// directory, with the in-memory platform.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_menu.h"
#include "batch/batch_operations.h"
#include "support/fakes.h"

namespace vantrel {

struct Device {
  const char* address;
  const char* hardware;
  const char* mac;
  bool selected;
};

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_devices({{"192.0.2.5", "XR5", "000C421A2B3C", true},
                 {"192.0.2.7", "XR2", "0A0B0C0D0E0F", false},
                 {"192.0.2.9", "XR5", "000C421A2B3D", true}});
    s.device_password = "s3cret";
    dir.make_dir("network");  // a site's lists and operations log live here
  }

  void set_devices(const std::vector<Device>& devices) {
    s.alive_count = static_cast<int16_t>(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      size_t r = i + 1;
      s.cpe[r].address = devices[i].address;
      s.cpe[r].hardware = devices[i].hardware;
      s.cpe[r].firmware = "1.3.2";
      s.cpe[r].build = std::string("B").append(std::to_string(r));
      s.cpe[r].mac = devices[i].mac;
      s.cpe[r].selected = devices[i].selected ? 1 : 0;
    }
  }

  // Everything the operator saw after the last occurrence of `marker`.
  std::string after(const std::string& marker) const {
    const std::string& t = p.console.transcript();
    size_t at = t.rfind(marker);
    return at == std::string::npos ? std::string("<no " + marker + ">") : t.substr(at + marker.size());
  }

  testing::TempWorkDir dir;
  testing::TestPlatform p;
  Session s;
};

}  // namespace vantrel
