#include "run/session.h"

namespace quirel {

Session::Session(SharedState& s, platform::Clock& clock, std::unique_ptr<platform::SerialPort> port,
                 MainWindowEnv env, unsigned modecolor)
    : s_(s),
      config_(s),
      port_(std::move(port)),
      window_(s, config_, clock, log_, std::move(env)),
      link_(s, *port_, clock, window_, log_),
      ctx_{s, link_, config_, clock, log_, &window_} {
  link_.SetConfig(&config_);
  window_.SetLink(&link_);
  window_.SetModeColor(modecolor);
  window_.SetStatusColor(modecolor);
  window_.setWindowTitle(QString::fromStdString(s.apptitle));
  parts_ = Wire(window_, ctx_, modecolor);
}

Session::~Session() {
  // Nothing may call back into the window from a wait that ends now.
  link_.SetUnwound({});
  parts_.reset();
}

}  // namespace quirel
