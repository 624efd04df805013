// SPDX-License-Identifier: GPL-3.0-or-later
// A change of several configuration records is all or nothing: a failed
// write puts the earlier file back and the values it set in the shared
// state, and when even the file cannot be put back both reasons reach the
// operator.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

#include "link/config.h"
#include "link/config_change.h"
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

// The values a refused change set are put back: the program never runs on
// a calibration or settings its file does not keep. (The file's own undo is
// the case above.)
TEST(ConfigChange, RefusedChangePutsTheValuesItSetBack) {
  struct Case {
    const char* what;
    std::function<void(ConfigChange&)> change;
  };
  const QDate today(2026, 12, 14);
  ConfiguredSettings hotter;
  hotter.itmax = 800;
  hotter.iheat = 3;
  const Case cases[] = {
      {"new standard, calibrations reset",
       [](ConfigChange& c) {
         c.SetStandard(0.12f, 0.1f);
         c.CalibReset();
       }},
      {"a frequency's gain", [&today](ConfigChange& c) { c.SetGain(2, 0.3f, today); }},
      {"settings, then their record",
       [&hotter](ConfigChange& c) {
         c.SetSettings(hotter);
         c.Write(4, 800, "TEMPMAX");
       }},
  };
  for (const auto& c : cases) {
    QTemporaryDir tmp;
    SharedState s;
    s.etalb = 0.0915f;
    s.etala = 0.0885f;
    s.etald = 0.0015f;
    s.gainb = {0, 2.9f, 0.26f, 0.66f};
    s.caldate = {QDate(2000, 1, 1), QDate(2026, 5, 1), QDate(2026, 6, 1), QDate(2026, 7, 1)};
    s.settings.itmax = 700;
    const SharedState before = s;
    const std::string cfgfile = tmp.path().toStdString() + "/Quirel.sav";
    Config config(s);
    config.SetPath(cfgfile);
    std::string file;
    for (int r = 1; r <= 17; ++r) file += Config::Record(r, static_cast<float>(r), "REC");
    ASSERT_TRUE(platform::WriteFileAtomic(cfgfile, file, nullptr));
    // Room for no write at all: the first record written is refused.
    const auto out = test::RunWithFileSizeLimit(800, [&] {
      ConfigChange change(config, cfgfile);
      c.change(change);
      std::string got = change.ok() ? "reported success" : "refused";
      if (s.etalb != before.etalb || s.etala != before.etala || s.etald != before.etald) got += "; standard changed";
      if (s.gainb != before.gainb || s.caldate != before.caldate) got += "; calibration changed";
      if (s.settings.itmax != before.settings.itmax || s.settings.iheat != before.settings.iheat)
        got += "; settings changed";
      return got;
    });
    ASSERT_TRUE(out.exited) << c.what;
    EXPECT_EQ(out.text, "refused") << c.what;
    EXPECT_EQ(platform::ReadFile(cfgfile).value_or(""), file) << c.what;
  }
}

}  // namespace
}  // namespace quirel
