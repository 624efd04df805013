// SPDX-License-Identifier: GPL-3.0-or-later
// The web view as the program starts it: its server module loaded only when
// the view is turned on, the key in the address on the network, and the
// program itself linking no network library.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "platform/files.h"
#include "remote/web_view.h"
#include "tests/remote/http_client.h"
#include "tests/support/linked_libraries.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

// Scans this process's memory map for the module's file name. It is true once the shared library
// has been mapped in.
bool ModuleMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("quirel-web.so") != std::string::npos) return true;
  return false;
}

// Linked_Libraries lists a binary's dynamic dependencies. The program needs Qt Widgets but not Qt
// Network, and the module the other way round.
TEST(WebModule, TheProgramLinksNoNetworkLibraryItsModuleDoes) {
  const QString program = testing::Linked_Libraries(QUIREL_EXE);
  const QString module = testing::Linked_Libraries(QUIREL_WEB_MODULE);
  ASSERT_TRUE(program.contains("libQt6Widgets")) << program.toStdString();
  EXPECT_FALSE(program.contains("libQt6Network")) << program.toStdString();
  EXPECT_TRUE(module.contains("libQt6Network")) << module.toStdString();
  EXPECT_FALSE(module.contains("libQt6Widgets")) << module.toStdString();
}

// The view that is off comes first. ModuleMapped can only show that nothing was loaded while no
// view in this process has loaded the module yet.
TEST(WebModule, OffLoadsNothingOnLoadsTheModuleAndAModuleMissingIsTold) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  testing::FakeClock clock;
  {
    // Default WebSettings leave the view off: no problem to tell and no address.
    WebView off(WebSettings{}, folder, QUIREL_WEB_MODULE, clock);
    EXPECT_FALSE(off.serving());
    EXPECT_EQ(off.problem(), "");
    EXPECT_EQ(off.address(), "");
    EXPECT_FALSE(ModuleMapped());
  }
  WebSettings local;
  local.mode = WebMode::Local;
  // Port 0 lets the system pick a free port, which on.port() then reports.
  local.port = 0;
  {
    WebView missing(local, folder, "/no/such/quirel-web.so", clock);
    EXPECT_FALSE(missing.serving());
    // An rfind at position 0 tests that the problem begins with this fixed text.
    EXPECT_EQ(missing.problem().rfind("the web view's module cannot be loaded: ", 0), 0u) << missing.problem();
  }
  WebView on(local, folder, QUIREL_WEB_MODULE, clock);
  ASSERT_TRUE(on.serving()) << on.problem();
  EXPECT_TRUE(ModuleMapped());
  EXPECT_EQ(on.address(), "http://127.0.0.1:" + std::to_string(on.port()) + "/");
  // In local mode no key file is written to the folder.
  EXPECT_FALSE(platform::FileExists(folder + kWebKeyFile)) << "no key for this computer alone";
  // Two views cannot share a port: the second says why.
  WebSettings same = local;
  // Reusing the bound port makes the second view's listen fail. Its problem names the address and
  // the port.
  same.port = on.port();
  WebView second(same, folder, QUIREL_WEB_MODULE, clock);
  EXPECT_FALSE(second.serving());
  EXPECT_NE(second.problem().find("cannot listen on 127.0.0.1 port " + std::to_string(on.port())), std::string::npos)
      << second.problem();
}

TEST(WebModule, OnTheNetworkTheAddressCarriesTheKeyOfTheKeyFile) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  testing::FakeClock clock;
  WebSettings net;
  net.mode = WebMode::Network;
  net.port = 0;
  WebView view(net, folder, QUIREL_WEB_MODULE, clock);
  ASSERT_TRUE(view.serving()) << view.problem();
  // The key file holds the key followed by a newline, so its first 32 characters are the key.
  const std::string key = platform::ReadFile(folder + kWebKeyFile).value_or("").substr(0, 32);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_NE(view.told().find("the first key"), std::string::npos);
  const std::string& a = view.address();
  // 38 is the six characters of "/?key=" plus the 32 of the key.
  EXPECT_EQ(a.substr(a.size() - 38), "/?key=" + key);
  const std::string host = "Host: x\r\nConnection: close\r\n";
  const std::string port = std::to_string(view.port());
  // The same route answers 200 with the key in the query and 403 without it.
  EXPECT_EQ(testing::Exchange(view.port(), "GET /api/status?key=" + key + " HTTP/1.1\r\n" + host + "\r\n").status, 200);
  EXPECT_EQ(testing::Exchange(view.port(), "GET /api/status HTTP/1.1\r\n" + host + "\r\n").status, 403);
}

}  // namespace
}  // namespace quirel
