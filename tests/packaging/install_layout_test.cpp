// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace quirel::platform {
namespace {

namespace fs = std::filesystem;

// A Debian-style system install relative to bin/.
const InstallPaths kSystem{"../share/quirel", "../lib/x86_64-linux-gnu/quirel"};

// beside and installed say which trees the test builds. resources and module are the expected
// answers, joined to the temporary root.
struct LayoutCase {
  const char* what;
  bool beside;     // pics/ and the module beside the executable
  bool installed;  // in share/quirel and lib/.../quirel
  const char* resources;  // expected, relative to the tree's root
  const char* module;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {
 protected:
  void SetUp() override { ASSERT_FALSE(root_.empty()); }
  testing::TempFolder tmp_{"quirel-layout"};
  fs::path root_ = tmp_.path();
};

// Always builds usr/bin. It then adds pics/ and the module beside it, the share and lib trees
// kSystem points to, both, or neither.
TEST_P(Layout, FindsPicturesAndModule) {
  const LayoutCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const fs::path bin = root_ / "usr" / "bin";
  fs::create_directories(bin);
  if (c.beside) {
    fs::create_directories(bin / "pics");
    std::ofstream(bin / "quirel-sound.so") << "module";
  }
  if (c.installed) {
    fs::create_directories(root_ / "usr/share/quirel/pics");
    fs::create_directories(root_ / "usr/lib/x86_64-linux-gnu/quirel");
    std::ofstream(root_ / "usr/lib/x86_64-linux-gnu/quirel/quirel-sound.so") << "module";
  }
  // Resource_Folder gets bin without a trailing slash and must return the folder with one.
  // Sound_Module_File gets bin with the slash.
  EXPECT_EQ(Resource_Folder(bin.string(), kSystem), (root_ / c.resources).string());
  EXPECT_EQ(Sound_Module_File(bin.string() + "/", kSystem), (root_ / c.module).string());
}

// When both trees exist, the files beside the executable win. With neither present, both answers
// fall back to the executable's own folder.
INSTANTIATE_TEST_SUITE_P(
    Installs, Layout,
    ::testing::Values(
        LayoutCase{"build or program folder", true, false, "usr/bin/", "usr/bin/quirel-sound.so"},
        LayoutCase{"system install", false, true, "usr/share/quirel/", "usr/lib/x86_64-linux-gnu/quirel/quirel-sound.so"},
        LayoutCase{"beside wins", true, true, "usr/bin/", "usr/bin/quirel-sound.so"},
        LayoutCase{"nothing anywhere", false, false, "usr/bin/", "usr/bin/quirel-sound.so"}));

}  // namespace
}  // namespace quirel::platform
