// SPDX-License-Identifier: GPL-3.0-or-later
// A fault the soak found, kept as a plain case until it is fixed: a reply
// that runs into the binary bulk stream (here "** BULK MEASUREMENT" without
// its line end, so the program reads on into the samples until a byte 10)
// is copied raw into the program-folder monitor file, NUL bytes and all,
// although its hexadecimal dump follows it. The monitor file is meant to be
// a plain-text event record.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "tests/run/sim_run_harness.h"

namespace quirel {
namespace {

using testing::RunSetup;
using testing::WholeRun;

// The raw copy of a dumped reply shows control bytes in a printable form
// (the hexadecimal dump keeps the exact bytes).
TEST(MonitorText, ReplyRunIntoTheBulkStreamLeavesTheMonitorFilePlainText) {
  RunSetup setup;
  setup.itmax = 120;
  setup.itmin = 90;
  setup.iheat = 4;
  setup.linger = 0;
  setup.simArgs = {"--temp", "70", "--fault", "after 1 K noterm always"};
  WholeRun r(setup);
  ASSERT_TRUE(r.started) << r.startError;
  r.engine->Start(r.specimen);
  ASSERT_TRUE(r.RunToEnd(60));
  ASSERT_TRUE(r.link->offline());
  ASSERT_FALSE(r.ui.boxes.empty());
  EXPECT_EQ(r.ui.boxes.back().title, "Critical error");
  const std::string mon = platform::ReadFile(r.link->files().monfile).value_or("");
  ASSERT_NE(mon.find("Hex format: "), std::string::npos);
  const auto control = std::count_if(mon.begin(), mon.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 && u != '\r' && u != '\n';
  });
  EXPECT_EQ(control, 0) << "control bytes in " << r.link->files().monfile;
}

}  // namespace
}  // namespace quirel
