// The program's start: one running copy, the identity texts, three seconds
// of splash window, then the main window with the instrument link behind it.
// Every part is created here and handed to the parts that use it.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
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
#include "platform/port_table.h"
#include "platform/screensaver.h"
#include "platform/serial_port.h"
#include "platform/single_instance.h"
#include "run/app_wiring.h"
#include "run/main_window.h"

using namespace quirel;

namespace {

// SIGTERM, SIGINT and SIGHUP (logout, shutdown, kill) end the program in
// order: a point in progress is finished first, then the heating goes off and
// the unit is deactivated as at a normal exit.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

void InstallSignalExit(frmQuirel& w, Parts& p) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &w);
  QObject::connect(notifier, &QSocketNotifier::activated, &w, [&w, &p] {
    char buf[16];
    [[maybe_unused]] const auto n = ::read(g_signalPipe[0], buf, sizeof buf);
    auto* timer = new QTimer(&w);
    QObject::connect(timer, &QTimer::timeout, &w, [&w, &p, timer] {
      if (p.engine.busy()) return;  // the point in progress ends first
      timer->stop();
      if (p.ctx.s.running) {
        p.engine.SafeHeatOff();
        p.ctx.s.running = false;
      }
      w.ExitProgram();
    });
    timer->start(100);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and --export end here, before any window or port.
  if (const auto status = Command_Line(argc, argv)) return *status;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quirel");
  QApplication::setApplicationVersion(QUIREL_VERSION);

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
  if (!instance.Acquire(folder)) return 0;

  SharedState s;
  // The demo runs the program's clock faster, matched to the simulator's
  // time scale; an instrument is always driven in real time.
  const double scale = qEnvironmentVariableIsSet("QUIREL_TIME_SCALE")
                           ? std::clamp(qEnvironmentVariable("QUIREL_TIME_SCALE").toDouble(), 1.0, 1000.0)
                           : 1.0;
  auto clock = platform::MakeScaledClock(scale);
  unsigned modecolor = 0;
  {
    frmSplash splash;
    splash.Form_Load(s, QApplication::applicationName().toStdString(),
                     QApplication::applicationVersion().toStdString(), folder);
    modecolor = splash.modecolor();
    splash.show();
    const float start = clock->Timer();
    for (float waited = 0; waited <= 3.0f; waited = platform::Elapsed(start, clock->Timer()))
      clock->WaitEvents(3.0 - waited + 0.01);
  }

  TrafficLog log;
  Config config(s);
  std::vector<std::string> portProblems;
  auto port = platform::MakeQtSerialPort(platform::PortTable::Load(s.apppath, &portProblems));
  auto screensaver = platform::MakeDesktopScreenSaver();

  MainWindowEnv env;
  env.screensaver = screensaver.get();
  env.defaultDataFolder = QDir::homePath().toStdString() + "/QXKData/";
  frmQuirel w(s, config, *clock, log, env);
  Link link(s, *port, *clock, w, log);
  link.SetConfig(&config);
  w.SetLink(&link);
  w.SetModeColor(modecolor);
  w.SetStatusColor(modecolor);
  w.setWindowTitle(QString::fromStdString(s.apptitle));

  AppContext ctx = w.context();
  // Declared after the window: the parts go before the window they use.
  const auto parts = Wire(w, ctx, modecolor);

  if (!w.Form_Load()) return 1;
  // Malformed lines of the port table go to the monitor file (it exists only
  // once the start-up has built its name).
  for (const auto& problem : portProblems) link.Mon("## " + problem);
  InstallSignalExit(w, *parts);
  w.show();
  return app.exec();
}
