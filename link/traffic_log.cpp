#include "link/traffic_log.h"

#include "link/text_format.h"

namespace quirel {

bool TrafficLog::Open(const std::string& path) {
  Close();
  f_ = std::fopen(path.c_str(), "wb");
  return f_ != nullptr;
}

void TrafficLog::Close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

void TrafficLog::Line(const std::string& text) {
  if (f_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f_);
  std::fwrite("\r\n", 1, 2, f_);
  std::fflush(f_);
}

std::string TrafficLog::Zones(std::initializer_list<std::string> items) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.resize((out.size() / 14 + 1) * 14, ' ');
    out += item;
    first = false;
  }
  return out;
}

std::string TrafficLog::Num(double value) {
  std::string s = Shortest(static_cast<float>(value));
  return (value < 0 ? "" : " ") + s + " ";
}

}  // namespace quirel
