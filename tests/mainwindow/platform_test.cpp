// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "dialogs/splash.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "platform/sound.h"
#include "tests/support/lab_config.h"
#include "tests/support/linked_libraries.h"

namespace quirel {
namespace {

TEST(SingleInstance, SecondCopyIsRefusedUntilTheFirstEnds) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  platform::SingleInstance first, second;
  ASSERT_TRUE(first.Acquire(folder));
  EXPECT_FALSE(second.Acquire(folder + "/"));
  first.Release();
  EXPECT_TRUE(second.Acquire(folder));
}

TEST(SingleInstance, LockFileOfACrashedCopyDoesNotKeepTheProgramOut) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  // A crashed copy leaves its lock file, but no lock.
  ASSERT_TRUE(platform::AppendLine(folder + platform::SingleInstance::kLockName, "4242"));
  platform::SingleInstance copy;
  EXPECT_TRUE(copy.Acquire(folder));
}

TEST(SingleInstance, NoLockAtAllIsAFailureWithItsReasonNotAFreeStart) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/gone";
  platform::SingleInstance copy;
  EXPECT_FALSE(copy.Acquire(folder));
  EXPECT_FALSE(copy.held());
  EXPECT_NE(copy.error().find(folder + "/" + platform::SingleInstance::kLockName), std::string::npos) << copy.error();
  EXPECT_NE(copy.error().find(std::strerror(ENOENT)), std::string::npos) << copy.error();
  // Another copy holding the lock is no error: the second one just ends.
  platform::SingleInstance first, second;
  ASSERT_TRUE(first.Acquire(dir.path().toStdString()));
  EXPECT_FALSE(second.Acquire(dir.path().toStdString()));
  EXPECT_TRUE(second.error().empty());
}

#ifdef QUIREL_EXE
TEST(SingleInstance, SecondProgramEndsAtOnceWithoutWindow) {
  const QString exe = QUIREL_EXE;
  const std::string folder = QFileInfo(exe).absolutePath().toStdString();
  platform::SingleInstance running;
  ASSERT_TRUE(running.Acquire(folder));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(exe, {});
  ASSERT_TRUE(p.waitForStarted());
  // A copy that went on would sit in its splash window and then in a modal
  // message box; it must instead end by itself with code 0.
  const bool ended = p.waitForFinished(60000);
  if (!ended) p.kill();
  ASSERT_TRUE(ended);
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}
#endif

TEST(Splash, IdentityTextsAndProgramFolder) {
  ProgramFiles files;
  files.apptitle.clear();
  SplashWindow f;
  f.Form_Load(files, "Quirel", "5.0.0.2", "/opt/quirel");
  EXPECT_EQ(files.apptitle, "Quirel");
  EXPECT_EQ(files.appver, "5.0.2");
  EXPECT_EQ(f.lblRelease->text(), "Release March 27, 2017");
  EXPECT_EQ(files.apppath, "/opt/quirel/");
  EXPECT_EQ(f.lblProductName->text(), "Quirel");
  EXPECT_EQ(f.lblVersion->text(), "Version 5.0.2");
  EXPECT_EQ(f.lblRelease->text(), "Release March 27, 2017");
  EXPECT_EQ(f.lblPlatform->text(), "for Linux");
  EXPECT_NE(f.lblLicence->text().toStdString().find("GNU General Public License, version 3 or later"), std::string::npos);
  EXPECT_EQ(f.modecolor(), f.palette().color(QPalette::Window).rgb() & 0xFFFFFFu);
}

#ifdef QUIREL_EXE
// The program in a folder of its own with a laboratory configuration, as
// an operator starts it: the main window is on the screen while the splash
// window still shows, and the splash keeps its three seconds.
TEST(Splash, MainWindowShownBeneathTheSplashWhichKeepsItsThreeSeconds) {
  QTemporaryDir dir;
  const QString exe = dir.path() + "/quirel";
  ASSERT_TRUE(QFile::copy(QUIREL_EXE, exe));
  ASSERT_TRUE(QFile::setPermissions(exe, QFile::permissions(QUIREL_EXE)));
  ASSERT_TRUE(platform::WriteFileAtomic(dir.path().toStdString() + "/Quirel.sav", testing::LabConfig(), nullptr));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QUIREL_STARTUP_TIMES", "1");
  p.setProcessEnvironment(env);
  p.start(exe, {});
  const bool ended = p.waitForFinished(30000);
  if (!ended) p.kill();
  ASSERT_TRUE(ended);
  const QByteArray err = p.readAllStandardError();
  std::map<std::string, double> at;
  for (const QByteArray& line : err.split('\n')) {
    const QList<QByteArray> w = line.trimmed().split(' ');
    if (w.size() == 2) at[w[0].toStdString()] = w[1].toDouble();
  }
  ASSERT_EQ(at.count("splash-shown") + at.count("main-shown") + at.count("splash-gone"), 3u) << err.toStdString();
  EXPECT_LT(at["main-shown"], at["splash-gone"]) << err.toStdString();
  EXPECT_GE(at["splash-gone"] - at["splash-shown"], 3.0) << err.toStdString();
  EXPECT_LT(at["splash-gone"] - at["splash-shown"], 6.0) << err.toStdString();
}
#endif

TEST(Splash, ProgramFolderGetsExactlyOneTrailingSlash) {
  EXPECT_EQ(AppPath_Normalize("/opt/quirel/"), "/opt/quirel/");
  EXPECT_EQ(AppPath_Normalize("/opt/quirel"), "/opt/quirel/");
  EXPECT_EQ(AppPath_Normalize("/"), "/");
  EXPECT_EQ(AppVer_Text("1.0.0"), "1.0.0");
  EXPECT_EQ(AppVer_Text("2.1"), "2.1.0");
}

TEST(Sound, ToneAndWaveFile) {
  const auto tone = platform::Tone_Samples(1200, 110, 44100);
  ASSERT_EQ(tone.size(), 4851u);
  EXPECT_EQ(tone.front(), 0);
  const auto peak = *std::max_element(tone.begin(), tone.end());
  EXPECT_GT(peak, 15000);
  EXPECT_LE(peak, 16384);
  const std::string wav = platform::Wav_Bytes(tone, 44100);
  EXPECT_EQ(wav.size(), 44u + 2 * tone.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(platform::Wav_DurationMs(wav), 110);
  EXPECT_EQ(platform::Wav_DurationMs("not a wave file at all"), -1);
}

TEST(Sound, PlaybackOfAMissingFileFailsAtOnce) { EXPECT_FALSE(platform::PlayWav("/no/such/ringin.wav", 100)); }

// The audio libraries come with the sound module, loaded at the first sound,
// not with the program: a day without a sound never maps them.
TEST(Sound, TheProgramLinksNoAudioLibraryItsModuleDoes) {
  const QString program = testing::Linked_Libraries(QUIREL_EXE);
  const QString module = testing::Linked_Libraries(QUIREL_SOUND_MODULE);
  ASSERT_TRUE(program.contains("libQt6Widgets")) << program.toStdString();
  EXPECT_FALSE(program.contains("libQt6Multimedia")) << program.toStdString();
  EXPECT_FALSE(program.contains("libpulse")) << program.toStdString();
  EXPECT_TRUE(module.contains("libQt6Multimedia")) << module.toStdString();
}

TEST(Sound, ModuleThatCannotPlaySaysWhyAndPlaysNothing) {
  struct Case {
    std::string path;
    std::string problem;  // start of the problem, empty: none
  };
  for (const Case& c : {Case{QUIREL_SOUND_MODULE, ""},
                        Case{"/no/such/quirel-sound.so", "the sound module cannot be loaded: "},
                        Case{"/lib/x86_64-linux-gnu/libz.so.1", "the sound module /lib/x86_64-linux-gnu/libz.so.1 lacks its functions"}}) {
    SCOPED_TRACE(c.path);
    const platform::SoundModule m(c.path);
    EXPECT_EQ(m.problem().substr(0, c.problem.size()), c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(m.problem(), "");
      // Whether this machine has an audio output or not, both return within
      // their limit.
      (void)m.HasOutput();
      m.PlayTone(platform::Tone_Samples(1000, 50, 44100), 44100, 550);
      m.PlayFile(std::string(QUIREL_SOURCE_DIR) + "/resources/sounds/ringin.wav", 300);
      continue;
    }
    if (c.path.find("no/such") != std::string::npos) {
      EXPECT_NE(m.problem().find(c.path), std::string::npos) << m.problem();
    }
    EXPECT_FALSE(m.HasOutput());
    m.PlayTone(platform::Tone_Samples(1000, 50, 44100), 44100, 100);  // nothing to call: returns at once
    m.PlayFile("/no/such/ringin.wav", 100);
  }
}

// Beside this test program there is no module: a beep still takes its
// length, silently, and the reason is kept.
TEST(Sound, WithoutTheModuleABeepWaitsItsLengthSilently) {
  QElapsedTimer t;
  t.start();
  platform::Beep(1000, 60);
  EXPECT_GE(t.elapsed(), 55);
  EXPECT_NE(platform::Sound_Problem().find("cannot be loaded"), std::string::npos) << platform::Sound_Problem();
}

// The pictures and the chime shipped in resources/ are real files of their
// kind that the program can load.
TEST(Resources, LedPicturesLoadAsGifsOfTheirColour) {
  struct Case {
    const char* file;
    int r, g, b;  // which channel dominates at the centre (1) or none (0)
  };
  for (const Case& c : {Case{"led-off.gif", 0, 0, 0}, Case{"led-g-on.gif", 0, 1, 0}, Case{"led-r-on.gif", 1, 0, 0},
                        Case{"led-o-on.gif", 1, 0, 0}}) {
    SCOPED_TRACE(c.file);
    const QString path = QString(QUIREL_SOURCE_DIR) + "/resources/pics/" + c.file;
    const auto bytes = platform::ReadFile(path.toStdString());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->substr(0, 6), "GIF89a");
    QImage img(path);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);  // transparent corner
    const QColor centre = img.pixelColor(9, 9);
    EXPECT_EQ(centre.alpha(), 255);
    auto strong = [](int v) { return v > 150 ? 1 : 0; };
    if (c.r + c.g + c.b == 0) {
      EXPECT_LT(std::abs(centre.red() - centre.green()), 20);
    } else {
      EXPECT_EQ(strong(centre.red()), c.r);
      EXPECT_EQ(strong(centre.green()), c.g);
      EXPECT_EQ(strong(centre.blue()), c.b);
    }
    // Orange is red with some green; red has none.
    if (std::string(c.file) == "led-o-on.gif") {
      EXPECT_GT(centre.green(), 60);
    }
    if (std::string(c.file) == "led-r-on.gif") {
      EXPECT_LT(centre.green(), 60);
    }
  }
}

TEST(Resources, ChimeIsAShortWaveFile) {
  const auto wav = platform::ReadFile(std::string(QUIREL_SOURCE_DIR) + "/resources/sounds/ringin.wav");
  ASSERT_TRUE(wav.has_value());
  const int ms = platform::Wav_DurationMs(*wav);
  EXPECT_GE(ms, 300);
  EXPECT_LE(ms, 3000);
}

}  // namespace
}  // namespace quirel
