// SPDX-License-Identifier: GPL-3.0-or-later
// A change of several configuration records is all or nothing: a failed
// write puts the earlier file back, and when even that fails both reasons
// reach the operator.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "dialogs/settings_logic.h"
#include "link/config.h"
#include "platform/files.h"
#include "tests/support/size_limit.h"

namespace quirel {
namespace {

TEST(ConfigChange, FailedWriteIsUndoneAndAFailedUndoIsToldToo) {
  struct Case {
    const char* what;
    std::string tail;   // after each record's "|"
    bool putBack;       // the earlier file fits within the limit
    long limit = 880;
  };
  // Limit 880 bytes: a file of 17 records (850) fits, one of 18 (900) does
  // not, nor does a hand-edited file with comments after every record.
  const Case cases[] = {{"program's file", "", true},
                        {"hand-edited file", " checked by the lab", false},
                        {"first write refused", "", true, 800}};
  for (const auto& c : cases) {
    QTemporaryDir tmp;
    SharedState s;
    const std::string cfgfile = tmp.path().toStdString() + "/Quirel.sav";
    Config config(s);
    config.SetPath(cfgfile);
    std::string before;
    for (int r = 1; r <= 17; ++r) {
      std::string rec = Config::Record(r, static_cast<float>(r), "REC");
      rec.insert(48, c.tail);
      before += rec;
    }
    ASSERT_TRUE(platform::WriteFileAtomic(cfgfile, before, nullptr));
    const auto out = test::RunWithFileSizeLimit(c.limit, [&] {
      ConfigChange change(config, cfgfile);
      change.Write(4, 650, "TEMPMAX");
      change.Write(18, 1, "SPARE");
      return change.ok() ? std::string("reported success") : change.error();
    });
    ASSERT_TRUE(out.exited) << c.what;
    const std::string full = cfgfile + ": " + std::strerror(EFBIG);
    EXPECT_EQ(out.text.rfind(full, 0), 0u) << c.what << ": " << out.text;
    const std::string after = platform::ReadFile(cfgfile).value_or("");
    if (c.putBack) {
      // Told once, without a failed put-back of a file that never changed.
      EXPECT_EQ(out.text, full) << c.what;
      EXPECT_EQ(after, before) << c.what;
    } else {
      EXPECT_EQ(out.text, full + "\r\nThe earlier file could not be put back either: " + full) << c.what;
      // The file holds the first write: whole, never a mix.
      EXPECT_EQ(after.size(), 17u * 50u) << c.what;
      EXPECT_EQ(after.substr(150, 50), Config::Record(4, 650, "TEMPMAX")) << c.what;
    }
  }
}

}  // namespace
}  // namespace quirel
