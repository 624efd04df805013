// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: one running copy, the identity texts, three seconds
// of splash window with the main window (the instrument link behind it)
// shown beneath it.
// Every part is created here and handed to the parts that use it.


#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/user_folder.h"
#include "dialogs/splash.h"
#include "link/config.h"
#include "link/exchange.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/install_layout.h"
#include "platform/port_table.h"
#include "platform/screensaver.h"
#include "platform/serial_port.h"
#include "platform/single_instance.h"
#include "remote/web_options.h"
#include "app/session.h"

using namespace quirel;

namespace {

// QUIREL_STARTUP_TIMES=1, for the start-up benchmark (bench/startup) and
// its test: the moments (CLOCK_MONOTONIC, seconds) at which the splash
// window and the main window are first painted on the screen, and the
// splash window's end, go to standard error; the program ends when both
// windows have been shown and the splash has gone.
class FirstShown : public QObject {
 public:
  FirstShown(QWidget& w, const char* what) : what_(what) {
    w.winId();  // the window exists before it is shown
    w.windowHandle()->installEventFilter(this);
  }
  static bool Wanted() { return qEnvironmentVariableIsSet("QUIREL_STARTUP_TIMES"); }
  // "WHAT T" on standard error; the third of them ends the program.
  static void Tell(const char* what) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "%s %.6f\n", what, double(t.tv_sec) + double(t.tv_nsec) * 1e-9);
    std::fflush(stderr);
    static int told = 0;
    if (++told == 3) std::_Exit(0);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Expose && !told_ && static_cast<QWindow*>(o)->isExposed()) {
      told_ = true;
      // After the expose has been handled: the window is painted then.
      QTimer::singleShot(0, this, [this] { Tell(what_); });
    }
    return false;
  }

 private:
  const char* what_;
  bool told_ = false;
};

// The splash window's three seconds, counted from its first painting on the
// screen (the main window is built before the event loop paints it), or
// from its showing when the screen never shows it.
class SplashTime : public QObject {
 public:
  SplashTime(QWidget& splash, std::function<void()> end) : end_(std::move(end)) {
    splash.winId();
    splash.windowHandle()->installEventFilter(this);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // never early
    timer_.setInterval(std::chrono::seconds(3));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { end_(); });
    timer_.start();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Expose && !painted_ && static_cast<QWindow*>(o)->isExposed()) {
      painted_ = true;
      // After the expose has been handled: the window is painted then.
      QTimer::singleShot(0, this, [this] { timer_.start(); });
    }
    return false;
  }

 private:
  std::function<void()> end_;
  QTimer timer_;
  bool painted_ = false;
};

}  // namespace


int main(int argc, char** argv) {
  // Large temporaries go back to the system when freed: a nine-hour run
  // makes many (redraws of the whole curve) and keeps running for hours.
  if (std::string why; !platform::Heap_ReturnLargeBlocks(&why))
    std::fprintf(stderr, "Quirel: memory may stay in use after large temporaries: %s\n", why.c_str());
  // The web view's options come out first; the rest goes on as before.
  const WebArguments webArgs = Web_Take_Arguments(argc, argv);
  if (!webArgs.error.empty()) return Usage_Error(webArgs.error);
  // --help, --version and --export end here, before any window or port.
  if (const auto status = Command_Line(argc, argv)) return *status;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quirel");
  QApplication::setApplicationVersion(QUIREL_VERSION);
  // Curve files to show (quirel FILE ..., the desktop's "open with"): what
  // Qt left of the arguments, refused before any window when one is bad.
  const CurveFileArgs curveFiles = Curve_File_Arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (curveFiles.status != 0) {
    Tell_Refusal(curveFiles.refusal);
    return curveFiles.status;
  }

  // An installed copy keeps its files in a per-user folder; a build or a
  // copied folder keeps them beside the executable.
  const FolderChoice choice = Choose_Program_Folder(
      AppPath_Normalize(QCoreApplication::applicationDirPath().toStdString()), System_User_Folder_Env());
  if (!choice.error.empty()) {
    QMessageBox::critical(nullptr, QStringLiteral("Quirel"),
                          QStringLiteral("Quirel cannot prepare its folder:\n") + QString::fromStdString(choice.error));
    return 1;
  }
  const std::string folder = AppPath_Normalize(choice.folder);
  // A second copy would fight the first over the serial port: it ends at
  // once, without a window. The lock goes with the process, crash or not.
  platform::SingleInstance instance;
  if (!instance.Acquire(folder)) {
    if (instance.error().empty()) {
      // The running copy keeps the port; curve files need none, so they
      // are shown here all the same, in a window of their own.
      if (curveFiles.files.empty() || Show_Curve_Files(nullptr, curveFiles.files) == nullptr) return 0;
      return app.exec();
    }
    // No lock at all: starting anyway could put two copies on one port.
    QMessageBox::critical(nullptr, "Critical error",
                          QString::fromStdString(instance.error() +
                                                 "\r\n\r\nThe lock that keeps a second copy off the serial port "
                                                 "cannot be taken.\r\nQuirel will be aborted."));
    return 1;
  }

  // Curve files are only looked at: a folder without a configuration (a
  // computer with no instrument) shows them in a window of their own
  // instead of refusing to start.
  if (!curveFiles.files.empty() && !QFileInfo::exists(QString::fromStdString(folder + "Quirel.sav"))) {
    if (Show_Curve_Files(nullptr, curveFiles.files) == nullptr) return 0;
    return app.exec();
  }

  SharedState s;
  ProgramFiles files;
  // The demo runs the program's clock faster, matched to the simulator's
  // time scale; an instrument is always driven in real time.
  const double scale = qEnvironmentVariableIsSet("QUIREL_TIME_SCALE")
                           ? std::clamp(qEnvironmentVariable("QUIREL_TIME_SCALE").toDouble(), 1.0, 1000.0)
                           : 1.0;
  auto clock = platform::MakeScaledClock(scale);
  // The splash window is the first thing shown and stays three seconds of a
  // person's time (also in the faster demo); the main window is built and
  // shown beneath it meanwhile, so that it is there at once. The splash
  // goes at the end of its three seconds whatever the start-up does then
  // (a message box of it included, which the splash must not cover long).
  auto splash = std::make_unique<SplashWindow>();
  splash->Form_Load(files, QApplication::applicationName().toStdString(),
                    QApplication::applicationVersion().toStdString(), folder);
  const unsigned modecolor = splash->modecolor();
  std::unique_ptr<FirstShown> splashTimes;
  SplashTime splashTime(*splash, [&splash, &splashTimes] {
    splashTimes.reset();
    splash->close();
    splash.release()->deleteLater();
    if (FirstShown::Wanted()) FirstShown::Tell("splash-gone");
  });
  if (FirstShown::Wanted()) splashTimes = std::make_unique<FirstShown>(*splash, "splash-shown");
  splash->show();

  std::vector<std::string> portProblems;
  auto port = platform::MakeQtSerialPort(platform::PortTable::Load(files.apppath, &portProblems));
  auto screensaver = platform::MakeDesktopScreenSaver();

  MainWindowEnv env;
  env.screensaver = screensaver.get();
  env.defaultDataFolder = QDir::homePath().toStdString() + "/QXKData/";
  Session session(s, files, *clock, std::move(port), env, modecolor);
#ifdef NDEBUG
  // A use of the bridge outside a plan is a fault of the program: a shipped
  // one records it in the traffic log and goes on, rather than end with the
  // unit heating.
  session.exec().SetOutsidePlan(Executor::OutsidePlan::Record);
#endif
  MainWindow& w = session.window();
  // Before the first contact with the instrument: the guard watches from the
  // first heating command on.
  session.StartHeatGuard(platform::Module_File(QCoreApplication::applicationDirPath().toStdString(), "quirel-guard"));

  if (!w.Form_Load()) return 1;
  // Malformed lines of the port table go to the monitor file (it exists only
  // once the start-up has built its name).
  for (const auto& problem : portProblems) session.link().Mon("## " + problem);
  // The web view, off unless Quirel.web or the command line turn it on.
  std::vector<std::string> webProblems;
  const WebSettings web = Web_Settings(Web_Options_Read(files.apppath, &webProblems), webArgs);
  for (const auto& problem : webProblems) {
    session.link().Mon("## " + problem);
    std::fprintf(stderr, "quirel: %s\n", problem.c_str());
  }
  session.StartWebView(web,
                       platform::Module_File(QCoreApplication::applicationDirPath().toStdString(),
                                             QUIREL_WEB_MODULE_FILE),
                       {}, webProblems);
  session.ExitOnSignals();
  std::unique_ptr<FirstShown> mainTimes;
  if (FirstShown::Wanted()) mainTimes = std::make_unique<FirstShown>(w, "main-shown");
  w.show();
  // Beneath the splash for the rest of its three seconds.
  if (splash) splash->raise();
  if (!curveFiles.files.empty()) Show_Curve_Files(&w, curveFiles.files);
  return app.exec();
}
