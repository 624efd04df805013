// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/link_failure.h"
#include "run/specimen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dialogs/spectype_window.h"
#include "platform/files.h"
#include "tests/run/recording_main.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/scripted_views.h"
#include "tests/support/size_limit.h"

namespace quirel {
namespace {

// Path_Get keeps the folder with its slash only when a name follows it; a bare folder or a bare
// name gives empty. The digit of the second monitor file is the first character of the time:
// "9:05:00" gives 9, "14:30:00" gives 1.
TEST(FileNames, Helpers) {
  EXPECT_EQ(Path_Get("/data/a.cur"), "/data/");
  EXPECT_EQ(Path_Get("/data/"), "");
  EXPECT_EQ(Path_Get("a.cur"), "");
  EXPECT_EQ(Name_Get("/data/"), "/data/");
  EXPECT_EQ(Name_Get("/data/a.cur"), "a.cur");
  EXPECT_EQ(Title_Get("/data/a.b.cur"), "a.b");
  EXPECT_EQ(Title_Get("/data/abc"), "abc");
  EXPECT_EQ(Title_Get(""), "");
  EXPECT_EQ(Monitor2_Path("/d/", "9:05:00"), "/d/QUIREL9.MON");
  EXPECT_EQ(Monitor2_Path("/d/", "14:30:00"), "/d/QUIREL1.MON");
  std::string why;
  EXPECT_FALSE(Valid_Data_Name("/d/.cur", &why));
  EXPECT_FALSE(Valid_Data_Name(std::string("/d/a\x01.cur"), &why));
  EXPECT_TRUE(Valid_Data_Name("/d/Sample 12.cur", &why));
}

// An empty name in slot 1 becomes NONAME but blanks are kept as typed. The later call, with the
// cryostat and slot 2, leaves "EMPTY" in slot 1. 300 is the field given in SpecTypeInputs.
TEST(SpecType, OkStoresNameAndParameters) {
  SpecTypeInputs in{&Furnace_Unit(), 300, 2};
  Specimen sp;
  SpecType_Ok(in, sp, 1, "");
  EXPECT_EQ(sp.names[1], "NONAME");
  SpecType_Ok(in, sp, 1, "   ");
  EXPECT_EQ(sp.names[1], "   ");
  in.unit = &Cryostat_Unit();
  SpecType_Ok(in, sp, 2, "whatever");
  EXPECT_EQ(sp.names[1], "EMPTY");
  EXPECT_EQ(sp.parameters[51], 2.0f);
  EXPECT_EQ(sp.parameters[48], 300.0f);
  EXPECT_EQ(sp.parameters[49], 2.0f);
  EXPECT_EQ(sp.parameters[52], 1.0f);
  EXPECT_EQ(sp.parameters[53], 2.0f);
  EXPECT_EQ(sp.parameters[55], 3.0f);
}

class NewSpecTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order: clock before port, link before config, and exec
  // and ctx after both, which is why the order below must stay. specType counts its calls and
  // returns specTypeOk, so a test can cancel the specimen-type dialog.
  NewSpecTest() : port(clock), link(s, port, clock, ui, log), config(s, &log) {
    dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    link.files().pathfile = dir + "Fpath.sav";
    link.files().datpath = dir;
    main.stage = 1;
    view.specType = [this](Specimen&) {
      ++specTypeShown;
      return specTypeOk;
    };
  }
  QTemporaryDir tmp;
  std::string dir;
  SharedState s;
  testing::FakeClock clock;
  testing::FakePort port;
  testing::RecordingUi ui;
  testing::RecordingMain main;
  TrafficLog log;
  Link link;
  Config config;
  HandledExecutor exec{link};
  AppContext ctx{s, link, config, clock, log, main, exec};
  testing::ScriptedSpecimenView view;
  NewSpecimen specimen{ctx, view};
  int specTypeShown = 0;
  bool specTypeOk = true;
  // The open specimen's file and title; empty when none is open.
  std::string DataFile() const { return specimen.current() ? specimen.current()->dataFile : std::string(); }
  std::string Title() const { return specimen.current() ? specimen.current()->title : std::string(); }
};

// A typed name without an extension gets .cur and is upper-cased for the title. The chosen folder
// becomes datpath and is written to Fpath.sav with a CR LF.
TEST_F(NewSpecTest, OpensTheSpecimenAndRemembersTheFolder) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "sub")));
  view.askFile = [this](const std::string& filter, const std::string& folder, const std::string& title) {
    EXPECT_EQ(filter, "High temperature data files (*.cur)|*.cur");
    EXPECT_EQ(folder, dir);
    EXPECT_EQ(title, "New data file");
    return dir + "sub/Basalt-1";
  };
  specimen.NewSpec();
  EXPECT_EQ(DataFile(), dir + "sub/Basalt-1.cur");
  EXPECT_EQ(Title(), "BASALT-1");
  EXPECT_EQ(link.files().datpath, dir + "sub/");
  EXPECT_EQ(platform::ReadFile(link.files().pathfile).value(), dir + "sub/\r\n");
  EXPECT_EQ(main.stage, 2);
  EXPECT_EQ(link.files().monfile2, dir + "sub/QUIREL1.MON");  // fake clock reads 10:00:00
}

// NEW SPECIMEN makes one specimen value: its file, its title and what the
// specimen-type dialog gave; a cancelled one leaves none.
TEST_F(NewSpecTest, TheOpenedSpecimenIsOneValueAndACancelLeavesNone) {
  // The dialog's result is copied here, so the opened specimen can be compared with exactly what
  // the dialog produced.
  Specimen typed;
  view.specType = [this, &typed](Specimen& sp) {
    SpecType_Ok({s.unit, s.ifield, s.ifreq}, sp, 1, "EF7");
    typed = sp;
    return true;
  };
  view.askFile = [this](const std::string&, const std::string&, const std::string&) { return dir + "Gabbro"; };
  specimen.NewSpec();
  ASSERT_TRUE(specimen.current().has_value());
  const Specimen& open = *specimen.current();
  EXPECT_EQ(open.dataFile, dir + "Gabbro.cur");
  EXPECT_EQ(open.title, "GABBRO");
  EXPECT_EQ(open.holder(), "EF7");
  EXPECT_EQ(open.parameters, typed.parameters);
  EXPECT_EQ(open.parameters[49], 1.0f);

  // An empty answer from the file dialog is a cancel and clears the open specimen.
  view.askFile = [](const std::string&, const std::string&, const std::string&) { return std::string(); };
  specimen.NewSpec();
  EXPECT_FALSE(specimen.current().has_value());
}

// Fpath.sav on a full disk: the folder remembered before stays, byte for
// byte, and the operator is told; the specimen itself is opened.
TEST_F(NewSpecTest, FullDiskKeepsTheRememberedFolderAndTellsIt) {
  // The longer folder name makes the new Fpath.sav content larger than before.size(), so under
  // that file size limit the write fails with EFBIG.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "a-much-longer-folder-name")));
  const std::string before = dir + "\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(link.files().pathfile, before, nullptr));
  view.askFile = [this](const std::string&, const std::string&, const std::string&) {
    return dir + "a-much-longer-folder-name/Basalt-1.cur";
  };
  const auto out = test::RunWithFileSizeLimit(before.size(), [&] {
    specimen.NewSpec();
    if (DataFile().empty()) return std::string("specimen not opened");
    for (const auto& b : ui.boxes)
      if (b.title == "New data file") return b.text;
    return std::string("nothing told");
  });
  ASSERT_TRUE(out.exited);
  // rfind at position 0 returning 0 means the text starts with this message.
  EXPECT_EQ(out.text.rfind("THE DATA FOLDER COULD NOT BE REMEMBERED!\r\n\r\n" + link.files().pathfile + ": " + std::strerror(EFBIG), 0),
            0u)
      << out.text;
  EXPECT_EQ(platform::ReadFile(link.files().pathfile).value(), before);
  // Exactly two entries show that the failed atomic write left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2)
      << "Fpath.sav and the new folder, no temporary";
}

struct TypedNameCase {
  const char* name;
  bool cryostat;
  const char* typed;
  const char* file;   // what is opened, in the chosen folder
  const char* title;  // the plot title
};

// An extension typed in any letter case is kept; anything else has the mode's extension appended.
// "Lava.7" under the cryostat therefore becomes Lava.7.clw. The title is upper-cased beyond ASCII
// too.
TEST_F(NewSpecTest, TheDataFileAlwaysCarriesTheModesExtension) {
  const TypedNameCase cases[] = {
      {"plain name", false, "Basalt-1", "Basalt-1.cur", "BASALT-1"},
      {"extension typed", false, "Basalt-1.cur", "Basalt-1.cur", "BASALT-1"},
      {"extension typed in capitals", false, "Basalt-1.CUR", "Basalt-1.CUR", "BASALT-1"},
      {"points inside the name", false, "a..b", "a..b.cur", "A..B"},
      {"cryostat", true, "Lava.7", "Lava.7.clw", "LAVA.7"},
      {"letters beyond ASCII", false, "K\u00fchl-Probe", "K\u00fchl-Probe.cur", "K\u00dcHL-PROBE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.unit = c.cryostat ? &Cryostat_Unit() : &Furnace_Unit();
    view.askFile = [this, &c](const std::string&, const std::string&, const std::string&) {
      return dir + c.typed;
    };
    specimen.NewSpec();
    EXPECT_EQ(DataFile(), dir + c.file);
    EXPECT_EQ(Title(), c.title);
  }
}

// The first round returns old twice. No to the overwrite box asks again, Yes accepts, and then the
// cancelled specimen type leaves the file. In the second round asked restarts at 1, so the one
// call returns old again, and Yes with an accepted type opens it and removes the old file.
TEST_F(NewSpecTest, ExistingFileIsKeptUntilTheSpecimenIsReallyOpened) {
  const std::string old = dir + "old.cur";
  platform::AppendLine(old, "precious");
  int asked = 0;
  view.askFile = [&](const std::string&, const std::string&, const std::string&) {
    return ++asked <= 2 ? old : std::string();
  };
  ui.answers = {mb::No, mb::Yes};
  specTypeOk = false;
  specimen.NewSpec();
  EXPECT_EQ(asked, 2);  // No shows the dialog again
  EXPECT_EQ(ui.boxes.at(0).text, "old.cur\r\n\r\nFile already exists!\r\nDo you want to overwrite it?");
  EXPECT_EQ(ui.boxes.at(0).style, 307);
  EXPECT_TRUE(DataFile().empty());
  EXPECT_TRUE(platform::FileExists(old));  // cancelled specimen type: nothing lost
  asked = 1;
  ui.answers = {mb::Yes};
  specTypeOk = true;
  specimen.NewSpec();
  EXPECT_EQ(DataFile(), old);
  EXPECT_FALSE(platform::FileExists(old));
}

// The missing folder gets a box; ".cur" has no title and is refused by name; the third, empty
// answer cancels. That gives two boxes in all.
TEST_F(NewSpecTest, MissingFolderOrBadNameIsRefusedAndAskedAgain) {
  int asked = 0;
  view.askFile = [&](const std::string&, const std::string&, const std::string&) {
    ++asked;
    if (asked == 1) return dir + "no-such-folder/a.cur";
    if (asked == 2) return dir + ".cur";
    return std::string();
  };
  specimen.NewSpec();
  EXPECT_EQ(asked, 3);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[0].text.find("does not exist or cannot be written"), std::string::npos);
  EXPECT_TRUE(DataFile().empty());
}

// The cryostat uses the .clw filter, moves the stage to 3 rather than 2, and cools the cryostat
// once.
TEST_F(NewSpecTest, CryostatSpecimenStartsThePreparation) {
  s.unit = &Cryostat_Unit();
  int cooled = 0;
  view.coolCryostat = [&cooled] { ++cooled; };
  view.askFile = [this](const std::string& filter, const std::string&, const std::string&) {
    EXPECT_EQ(filter, "Low temperature data files (*.clw)|*.clw");
    return dir + "c1";
  };
  specimen.NewSpec();
  EXPECT_EQ(DataFile(), dir + "c1.clw");
  EXPECT_EQ(main.stage, 3);
  EXPECT_EQ(cooled, 1) << "the cryostat is cooled for the specimen";
}

// When the calibration check fails, NewSpec stops before the file dialog. main's last state is 1
// and the test loop is set.
TEST_F(NewSpecTest, FailedCalibrationCheckAsksNothing) {
  view.calibCheck = [] { return false; };
  bool asked = false;
  view.askFile = [&asked](const std::string&, const std::string&, const std::string&) {
    asked = true;
    return std::string("/x.cur");
  };
  specimen.NewSpec();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(DataFile().empty());
  EXPECT_EQ(main.states.back(), 1);
  EXPECT_TRUE(main.testLoop);
}

}  // namespace
}  // namespace quirel
