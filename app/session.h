// SPDX-License-Identifier: GPL-3.0-or-later
// One program session: the serial port, the instrument link, the
// configuration, the traffic log, the main window and every part wired into
// it (run, supervision, specimen, dialogs, timers). app/main.cpp, the GUI
// tests and the lab-day soak build it the same way, so what the tests drive
// is what the operator drives.
#pragma once

#include <QTimer>
#include <memory>

#include "link/config.h"
#include "link/exchange.h"
#include "run/link_failure.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/heat_guard.h"
#include "platform/serial_port.h"
#include "app/app_wiring.h"
#include "remote/web_view.h"
#include "run/main_window.h"

namespace quirel {

class Session {
 public:
  // `s` and `clock` outlive the session; the port is the session's own.
  // files: the program's folders and files as the start-up found them; the
  // link keeps them from then on.
  Session(SharedState& s, const ProgramFiles& files, platform::Clock& clock, std::unique_ptr<platform::SerialPort> port,
          MainWindowEnv env, unsigned modecolor);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  MainWindow& window() { return window_; }
  Link& link() { return link_; }
  Executor& exec() { return exec_; }
  Parts& parts() { return *parts_; }
  Config& config() { return config_; }
  TrafficLog& log() { return log_; }
  SharedState& state() { return s_; }

  // SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C) end the program as
  // an exit does: the signal only records the request; the exchange or
  // point in progress completes, then the run ends with the heating off and
  // every point on disk, and the exit sequence follows. One session a
  // process installs it.
  void ExitOnSignals();

  // The heating guard (quirel-guard, a process of its own) from now on:
  // while the heating may be on it switches it off if this program dies.
  // Before Form_Load, so that it watches from the first heating command.
  void StartHeatGuard(const std::string& program);
  platform::HeatGuard* heatGuard() { return guard_.get(); }

  // The web view as settings say (nothing when off): it watches the run and
  // the monitor lines, and the main window shows its address or why it does
  // not serve (also written into the monitor file). After Form_Load, before
  // START. modulePath: the server module (quirel-web.so). optionProblems:
  // the lines of Quirel.web that were not understood; the window tells the
  // first (a view meant to be on must not stay off in silence).
  void StartWebView(const WebSettings& settings, const std::string& modulePath, const web::Limits& limits = {},
                    const std::vector<std::string>& optionProblems = {});
  WebView* webView() { return web_.get(); }

 private:
  SharedState& s_;
  TrafficLog log_;
  Config config_;
  std::unique_ptr<platform::SerialPort> port_;
  // Outlives the link that uses it; going while still watching (the program
  // ends with the heating possibly on) it lets the guard switch off.
  std::unique_ptr<platform::HeatGuard> guard_;
  // Before the window, the link and the parts: what they announce reaches it
  // until they are gone.
  std::unique_ptr<WebView> web_;
  // Samples the link and the unit for the web view every second.
  QTimer webSample_;
  MainWindow window_;
  Link link_;
  // The one caller of the instrument: its plans, their tokens, the one
  // failure handler.
  HandledExecutor exec_;
  AppContext ctx_;
  // Declared last: the parts go before the window and link they use.
  std::unique_ptr<Parts> parts_;
};

}  // namespace quirel
