// The program's start: one running copy, the identity texts, three seconds
// of splash window, then the main window with the instrument link behind it.
// Every part is created here and handed to the parts that use it.

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
#include "run/main_window.h"

using namespace quirel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quirel");
  QApplication::setApplicationVersion(QUIREL_VERSION);

  const std::string folder = AppPath_Normalize(QCoreApplication::applicationDirPath().toStdString());
  // A second copy would fight the first over the serial port: it ends at
  // once, without a window. The lock goes with the process, crash or not.
  platform::SingleInstance instance;
  if (!instance.Acquire(folder)) return 0;

  SharedState s;
  auto clock = platform::MakeSystemClock();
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
  for (const auto& p : portProblems) std::fprintf(stderr, "%s%s: %s\n", s.apppath.c_str(), platform::PortTable::kFileName, p.c_str());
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

  if (!w.Form_Load()) return 1;
  w.show();
  return app.exec();
}
