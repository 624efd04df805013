// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the web view on: its options file, the command line and the key
// file (random, 128 bits, readable by its owner alone, new on request).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "platform/files.h"
#include "remote/web_options.h"

namespace quirel {
namespace {

// Lines are "name = value", with spaces around "=" optional and "#" starting a comment that runs
// to the end of the line.
TEST(WebOptions, TheFileTurnsTheViewOnAndNamesItsPort) {
  std::vector<std::string> problems;
  WebSettings s = Web_Options_Parse("# the web view\nview = network   # the lab\nport=8123\n", &problems);
  EXPECT_EQ(s.mode, WebMode::Network);
  EXPECT_EQ(s.port, 8123);
  EXPECT_TRUE(problems.empty());
  // Each bad line adds one problem and leaves its setting at the default. An unknown view gives
  // Off, the out-of-range port gives kWebDefaultPort, and the unknown name "colour" adds the third
  // problem.
  s = Web_Options_Parse("view = everywhere\nport = 99999\ncolour = red\n", &problems);
  EXPECT_EQ(s.mode, WebMode::Off);
  EXPECT_EQ(s.port, kWebDefaultPort);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "Quirel.web line 1: view is off, local or network, not \"everywhere\"");
  // No file: off.
  QTemporaryDir dir;
  // A folder with no options file reads as Off. The problems pointer may be null here.
  EXPECT_EQ(Web_Options_Read(dir.path().toStdString() + "/", nullptr).mode, WebMode::Off);
}

// Argv builds a mutable argc/argv pair like main's, with the null entry at the end.
struct Argv {
  explicit Argv(std::vector<std::string> a) : args(std::move(a)) {
    for (auto& s : args) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    argc = static_cast<int>(args.size());
  }
  // rest() returns the first argc entries: what is left after Web_Take_Arguments has removed its
  // options and lowered argc.
  std::vector<std::string> rest() const { return std::vector<std::string>(ptrs.begin(), ptrs.begin() + argc); }
  std::vector<std::string> args;
  std::vector<char*> ptrs;
  int argc = 0;
};

TEST(WebOptions, TheCommandLineIsTakenOutAndOverridesTheFile) {
  // The options come in three forms: "--web local" as two arguments, "--web-port=9001" as one, and
  // the bare flag "--web-new-key". Other arguments keep their order.
  Argv a({"quirel", "--web", "local", "a.cur", "--web-port=9001", "-style", "fusion", "--web-new-key"});
  const WebArguments w = Web_Take_Arguments(a.argc, a.ptrs.data());
  EXPECT_EQ(w.error, "");
  EXPECT_EQ(a.rest(), (std::vector<std::string>{"quirel", "a.cur", "-style", "fusion"}));
  WebSettings file;
  file.mode = WebMode::Network;
  file.port = 8123;
  // Web_Settings lets the command line override the file's mode and port, and takes newKey from
  // the arguments.
  const WebSettings s = Web_Settings(file, w);
  EXPECT_EQ(s.mode, WebMode::Local);
  EXPECT_EQ(s.port, 9001);
  EXPECT_TRUE(s.newKey);

  // Each row gives the error for a missing mode, an unknown mode, port 0, and a port that is not
  // all digits.
  for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"quirel", "--web"}, "--web needs off, local or network"},
           {{"quirel", "--web", "all"}, "--web takes off, local or network, not all"},
           {{"quirel", "--web-port", "0"}, "--web-port takes a number from 1 to 65535, not 0"},
           {{"quirel", "--web-port=80a"}, "--web-port takes a number from 1 to 65535, not 80a"}}) {
    Argv b(args);
    EXPECT_EQ(Web_Take_Arguments(b.argc, b.ptrs.data()).error, error);
  }
}

TEST(WebOptions, TheKeyIsRandomKeptForItsOwnerAloneAndNewOnRequest) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  const std::string path = folder + kWebKeyFile;
  // The first call creates the key file: 32 lowercase hex digits, which is 128 bits, with a
  // message naming it the first key.
  const WebKey first = Web_Key(folder, false);
  ASSERT_EQ(first.problem, "");
  EXPECT_EQ(first.key.size(), 32u);
  EXPECT_EQ(first.key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first.told.find("the first key"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner's read and write bits are set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Kept: the same key at the next start, nothing to tell.
  const WebKey again = Web_Key(folder, false);
  EXPECT_EQ(again.key, first.key);
  EXPECT_EQ(again.told, "");
  // A new one on request.
  const WebKey renewed = Web_Key(folder, true);
  EXPECT_NE(renewed.key, first.key);
  // The renewed key replaces the old one in the file, followed by a newline.
  EXPECT_EQ(platform::ReadFile(path).value_or(""), renewed.key + "\n");
  // A key file others could read is given up.
  ::chmod(path.c_str(), 0644);
  const WebKey exposed = Web_Key(folder, false);
  EXPECT_NE(exposed.key, renewed.key);
  EXPECT_NE(exposed.told.find("could be read by others"), std::string::npos);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Keys differ from folder to folder (no fixed seed).
  QTemporaryDir other;
  // A second folder gets a key of its own, different from the first folder's.
  EXPECT_NE(Web_Key(other.path().toStdString() + "/", false).key, exposed.key);
}

}  // namespace
}  // namespace quirel
