#pragma once

#include <gmock/gmock.h>

#include "base/error_codes.h"
#include "fakes/spooler.h"

namespace ulvermon {

// One printer, open with full access. A test must leave that handle open, and no other.
class SettingsTest : public testing::Test {
 protected:
  SettingsTest() {
    spooler_.AddPrinter();
    printer_ = Open(platform::PrinterAccess::All);
  }

  ~SettingsTest() override {
    EXPECT_TRUE(printer_.Close());
    EXPECT_EQ(spooler_.OpenHandles(), 0u);
    EXPECT_EQ(spooler_.StaleHandleUses(), 0u);
  }

  static platform::Printer Open(platform::PrinterAccess access) {
    return platform::Printer::Open(u"Till", access).value();
  }

  void Put(std::u16string_view name, uint32_t type, ByteView bytes) {
    spooler_.PutDriverData(u"Till", name, {type, ToBytes(bytes)});
  }

  std::optional<platform::PrinterData> Stored(std::u16string_view name) const {
    return spooler_.DriverData(u"Till", name);
  }

  fakes::FakeSpooler& spooler_ = fakes::Spooler();
  platform::Printer printer_;
};

}  // namespace ulvermon
