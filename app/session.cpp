// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/session.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/fatal_switch_off.h"
#include "run/run_record.h"

namespace quirel {

namespace {

// The handler may only write a byte; the notifier reads it in the event loop.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

void Session::ExitOnSignals() {
  if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
    link_.LogLine("## Exit on signals not installed: socketpair failed");
    return;
  }
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window_);
  QObject::connect(notifier, &QSocketNotifier::activated, &window_, [this] {
    char buf[16];
    [[maybe_unused]] const auto n = ::read(g_signalPipe[0], buf, sizeof buf);
    window_.RequestSignalExit([this] { parts_->engine.EndRunForExit(); });
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Ctrl+\\ (SIGQUIT), the user signals and a UPS's power-failure notice end
  // the program as SIGTERM does, with the heating off and the file complete.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPWR}) sigaction(sig, &sa, nullptr);
  // A reader gone from a socket or pipe is an error to handle, not a death.
  ::signal(SIGPIPE, SIG_IGN);
  platform::FatalSwitchOff_Install();
}

void Session::StartHeatGuard(const std::string& program) {
  guard_ = std::make_unique<platform::HeatGuard>(program);
  link_.SetHeatGuard(guard_.get(), RunRecord_Path(link_.files().apppath));
}

Session::Session(SharedState& s, const ProgramFiles& files, platform::Clock& clock,
                 std::unique_ptr<platform::SerialPort> port, MainWindowEnv env, unsigned modecolor)
    : s_(s),
      config_(s, &log_),
      port_(std::move(port)),
      window_(s, config_, clock, log_, std::move(env)),
      link_(s, *port_, clock, window_, log_),
      exec_(link_),
      ctx_{s, link_, config_, clock, log_, window_, exec_} {
  link_.files() = files;
  link_.SetConfig(&config_);
  window_.SetLink(link_, exec_);
  window_.SetModeColor(modecolor);
  window_.SetStatusColor(modecolor);
  window_.setWindowTitle(QString::fromStdString(files.apptitle));
  parts_ = Wire(window_, ctx_, modecolor);
}

Session::~Session() {
  parts_.reset();
}

void Session::StartWebView(const WebSettings& settings, const std::string& modulePath, const web::Limits& limits,
                           const std::vector<std::string>& optionProblems) {
  if (web_) return;
  if (settings.mode == WebMode::Off) {
    if (!optionProblems.empty())
      parts_->ShowWebView(std::string(), optionProblems.front() +
                                             (optionProblems.size() > 1 ? " (and " + std::to_string(optionProblems.size() - 1) +
                                                                              " more in the monitor file)"
                                                                        : std::string()));
    return;
  }
  web_ = std::make_unique<WebView>(settings, link_.files().apppath, modulePath, ctx_.clock, limits);
  if (!web_->told().empty()) link_.Mon("-> " + web_->told() + "  " + link_.TimeNow());
  if (!web_->serving()) {
    link_.Mon("## Web view not started: " + web_->problem() + "  " + link_.TimeNow());
    parts_->ShowWebView(std::string(), web_->problem());
    return;
  }
  WebSnapshot& snap = web_->snapshot();
  // The plot's colours as the screen shows them (0xBBGGRR there).
  const PlotState& look = parts_->plot->model().state();
  const auto rgb = [](Rgb c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  snap.SetColours(rgb(look.heatcol), rgb(look.coolcol));
  parts_->engine.AddObserver(snap);
  link_.AddMonitorObserver(snap);
  // The link and the unit between runs too, read here on the program's
  // thread and copied: the web server's thread never touches SharedState.
  webSample_.setInterval(1000);
  QObject::connect(&webSample_, &QTimer::timeout, &window_, [this, seen = LastExchange{}]() mutable {
    WebSnapshot::UnitSample u;
    u.linked = link_.connected() && !link_.offline();
    u.unit = s_.unitok;
    u.temp = s_.temp;
    u.heatVolts = s_.heatv;
    u.heatAmps = s_.heata;
    u.water = s_.water;
    const LastExchange& last = link_.last();
    u.exchanged = last.cmd != seen.cmd || last.reply != seen.reply || last.seconds != seen.seconds;
    seen = last;
    if (web_) web_->snapshot().UnitSampled(u);
  });
  webSample_.start();
  link_.Mon("-> Web view on: " + std::string(settings.mode == WebMode::Network ? "laboratory network" : "this computer") +
            ", port " + std::to_string(web_->port()) + "  " + link_.TimeNow());
  parts_->ShowWebView(web_->address(), std::string());
}

}  // namespace quirel
