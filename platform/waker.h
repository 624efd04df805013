// SPDX-License-Identifier: GPL-3.0-or-later
// One process-wide signal that ends the current event-loop wait: emitted when
// serial bytes arrive and when a stop is requested.
#pragma once

#include <QObject>

namespace quirel::platform {

class Waker : public QObject {
  Q_OBJECT
 public:
  static Waker& instance();
  void wake() { Q_EMIT woken(); }

 Q_SIGNALS:
  void woken();
};

}  // namespace quirel::platform
