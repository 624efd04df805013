// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/user_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/calib_check.h"
#include "link/config.h"
#include "link/shared_state.h"
#include "platform/install_layout.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/temp_folder.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

struct InstalledCase {
  const char* folder;
  bool writable;
  bool installed;
};

class InstalledCopy : public ::testing::TestWithParam<InstalledCase> {};

// The writable check ignores the folder it is given and returns the case's flag.
TEST_P(InstalledCopy, IsRecognised) {
  const InstalledCase& c = GetParam();
  UserFolderEnv env;
  env.writable = [&](const std::string&) { return c.writable; };
  EXPECT_EQ(Is_Installed_Copy(c.folder, env), c.installed);
}

// A folder under /opt/ or /usr/ counts as installed even when writable, with or without the
// trailing slash, and so does any read-only folder. The prefix must be a whole component, so
// /optics/ and /usrdata/ do not count.
INSTANTIATE_TEST_SUITE_P(Folders, InstalledCopy,
                         ::testing::Values(InstalledCase{"/opt/quirel/", true, true},
                                           InstalledCase{"/opt/quirel", false, true},
                                           InstalledCase{"/usr/lib/quirel/", true, true},
                                           InstalledCase{"/home/ann/quirel/build/app/", true, false},
                                           InstalledCase{"/home/ann/readonly/", false, true},
                                           InstalledCase{"/optics/quirel/", true, false},
                                           InstalledCase{"/usrdata/quirel/", true, false}));

// With only home set, the folder is .local/share/quirel/ under it. An absolute data home ending in
// "/" gets no doubled slash, and a relative one is ignored.
TEST(UserFolder, FollowsXdgDataHome) {
  UserFolderEnv env;
  env.home = "/home/ann";
  EXPECT_EQ(User_Program_Folder(env), "/home/ann/.local/share/quirel/");
  env.xdgDataHome = "/data/ann/";
  EXPECT_EQ(User_Program_Folder(env), "/data/ann/quirel/");
  env.xdgDataHome = "relative/path";  // not absolute: ignored
  EXPECT_EQ(User_Program_Folder(env), "/home/ann/.local/share/quirel/");
}

// With no portExists set, the answer is 1. Otherwise it is the lowest port present, 5 rather than
// 11, and 1 again when none is present.
TEST(UserFolder, FirstPortPresent) {
  UserFolderEnv env;
  EXPECT_EQ(First_Port(env), 1);
  env.portExists = [](int com) { return com == 5 || com == 11; };
  EXPECT_EQ(First_Port(env), 5);
  env.portExists = [](int) { return false; };
  EXPECT_EQ(First_Port(env), 1);
}

std::string ReadAll(const fs::path& p) {
  // Binary mode keeps the "\r\n" record ends byte for byte.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstalledFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    installed_ = root_ / "opt" / "quirel";
    fs::create_directories(installed_ / "pics");
    fs::create_directories(installed_ / "sounds");
    std::ofstream(installed_ / "pics" / "led-off.gif") << "GIF89a";
    env_.home = (root_ / "home").string();
    fs::create_directories(env_.home);
    // The installed folder is read-only for the user; everything else is not.
    env_.writable = [this](const std::string& f) { return f.rfind(installed_.string(), 0) != 0; };
    env_.portExists = [](int com) { return com == 5; };
  }
  ::quirel::testing::TempFolder tmp_{"quirel-user"};
  fs::path root_ = tmp_.path();
  fs::path installed_;
  UserFolderEnv env_;
};

TEST_F(InstalledFolder, FirstStartCreatesTheUserFolder) {
  // The installed folder is read-only, so the choice maps it to a newly created user folder under
  // the fake home.
  const FolderChoice c = Choose_Program_Folder(installed_.string() + "/", env_);
  ASSERT_TRUE(c.error.empty()) << c.error;
  EXPECT_TRUE(c.mapped);
  EXPECT_TRUE(c.created);
  const fs::path user = root_ / "home" / ".local" / "share" / "quirel";
  EXPECT_EQ(c.folder, user.string() + "/");
  EXPECT_EQ(ReadAll(user / "pics" / "led-off.gif"), "GIF89a") << "pictures reachable from the user folder";
  EXPECT_TRUE(fs::exists(user / "sounds"));

  // The template is a configuration the program reads: port 5, not calibrated.
  const std::string sav = ReadAll(user / "Quirel.sav");
  // 17 records of 50 bytes, the same layout GoodConfig builds.
  EXPECT_EQ(sav.size(), 17u * 50u);
  // The first record holds port 5, the only port portExists reports.
  EXPECT_EQ(sav.substr(0, 50), std::string("5") + std::string(24, ' ') + "COM" + std::string(19, ' ') + "|\r\n");
  SharedState s;
  Config config(s);
  ASSERT_TRUE(config.Config_Read((user / "Quirel.sav").string())) << config.last_error();
  EXPECT_EQ(s.comport, 5);
  EXPECT_EQ(s.gainb[1], 0.0f);
  EXPECT_EQ(s.settings.itmax, 700);

  // A later start keeps what the user changed.
  std::ofstream(user / "Quirel.sav", std::ios::trunc) << "mine";
  const FolderChoice again = Choose_Program_Folder(installed_.string() + "/", env_);
  EXPECT_TRUE(again.error.empty()) << again.error;
  EXPECT_FALSE(again.created);
  EXPECT_EQ(ReadAll(user / "Quirel.sav"), "mine");
}

TEST_F(InstalledFolder, TemplateLetsNewSpecimenAskForTheCalibration) {
  // INITIALIZE goes through with the template; the check before a new
  // specimen finds no gain and offers the calibration, refusing the run
  // when it is declined.
  const FolderChoice c = Choose_Program_Folder(installed_.string() + "/", env_);
  ASSERT_TRUE(c.error.empty()) << c.error;
  SharedState s;
  Config config(s);
  ASSERT_TRUE(config.Config_Read(c.folder + "Quirel.sav")) << config.last_error();
  s.ifreq = 1;
  testing::RecordingUi ui;
  // The single box is answered No.
  ui.answers = {mb::No};
  int calibShown = 0;
  bool asked = false;
  // Counts calls to the calibration routine. It would report success, but the No answer means it
  // is never called, and the check refuses the run.
  EXPECT_FALSE(Calib_Check(s, ui, QDate(2026, 12, 13), [&] {
    ++calibShown;
    return true;
  }, asked));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "No calibration: F1");
  EXPECT_EQ(ui.boxes[0].text, "INSTRUMENT IS NOT CALIBRATED!\r\n\r\nDO YOU WISH TO START CALIBRATION ROUTINE?");
  EXPECT_EQ(calibShown, 0);
}

TEST_F(InstalledFolder, BuildFolderKeepsItsOwnFolder) {
  // The folder sits in the temporary root, away from /opt and /usr, and is writable.
  const fs::path build = root_ / "home" / "quirel" / "build" / "app";
  fs::create_directories(build);
  const FolderChoice c = Choose_Program_Folder(build.string(), env_);
  EXPECT_FALSE(c.mapped);
  EXPECT_FALSE(c.created);
  EXPECT_EQ(c.folder, build.string() + "/");
  // A folder that is kept must not cause the user folder to be created as well.
  EXPECT_FALSE(fs::exists(root_ / "home" / ".local"));
}

TEST_F(InstalledFolder, SystemInstallLinksItsSharedFolderAndMendsOldLinks) {
  // The executable in bin/, pictures and sounds where the build's install
  // rules put them; the user's folder still has the links of an earlier
  // package whose folder is gone, and a sounds/ folder of their own.
  const fs::path bin = root_ / "usr" / "bin";
  // lexically_normal folds the ".." steps of the install paths, so the path compares equal to what
  // read_symlink returns.
  const fs::path shared = (bin / platform::Built_Install_Paths().resources).lexically_normal();
  fs::create_directories(bin);
  fs::create_directories(shared / "pics");
  fs::create_directories(shared / "sounds");
  std::ofstream(shared / "pics" / "led-off.gif") << "GIF89a shared";
  // Everything under usr/ is read-only here, which makes bin an installed copy.
  env_.writable = [&](const std::string& f) { return f.rfind((root_ / "usr").string(), 0) != 0; };
  const fs::path user = root_ / "home" / ".local" / "share" / "quirel";
  fs::create_directories(user / "sounds");
  // Its target was never created, so the link is dangling until the choice replaces it.
  fs::create_directory_symlink(root_ / "opt" / "gone" / "pics", user / "pics");

  const FolderChoice c = Choose_Program_Folder(bin.string(), env_);
  ASSERT_TRUE(c.error.empty()) << c.error;
  EXPECT_TRUE(c.mapped);
  EXPECT_EQ(ReadAll(user / "pics" / "led-off.gif"), "GIF89a shared");
  // The old link now points at the shared pictures.
  EXPECT_EQ(fs::read_symlink(user / "pics"), shared / "pics");
  EXPECT_FALSE(fs::is_symlink(user / "sounds")) << "the user's own folder is kept";
}

TEST_F(InstalledFolder, UnwritableHomeIsReported) {
  // home names a regular file, so no folder can be created under it, and the choice must report an
  // error instead of a folder.
  env_.home = (root_ / "no-such-home-file").string();
  std::ofstream(env_.home) << "a file, not a folder";
  const FolderChoice c = Choose_Program_Folder(installed_.string() + "/", env_);
  EXPECT_FALSE(c.error.empty());
}

}  // namespace
}  // namespace quirel
