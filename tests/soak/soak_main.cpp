// SPDX-License-Identifier: GPL-3.0-or-later
// Serial ports, waits and the injection timers need an event loop object.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
