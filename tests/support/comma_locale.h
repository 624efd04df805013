// SPDX-License-Identifier: GPL-3.0-or-later
// A German number format (decimal comma) for the length of a scope, in the
// C library and in Qt; the earlier formats come back when the scope ends,
// however the test inside it ended.
#pragma once

#include <QLocale>
#include <clocale>
#include <string>

namespace quirel::testing {

class CommaLocale {
 public:
  CommaLocale() : savedQt_(QLocale()) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old ? old : "C";
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (active_) QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  ~CommaLocale() {
    QLocale::setDefault(savedQt_);
    std::setlocale(LC_ALL, saved_.c_str());
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // False when the system has no de_DE.UTF-8 locale to switch to.
  bool active() const { return active_; }

 private:
  std::string saved_;
  QLocale savedQt_;
  bool active_ = false;
};

}  // namespace quirel::testing
