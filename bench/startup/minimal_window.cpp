// SPDX-License-Identifier: GPL-3.0-or-later
// The reference of the start-up benchmark: the least a Qt Widgets program
// does to show a window of the main window's size. It tells on standard
// error when the window is first painted (CLOCK_MONOTONIC, seconds), as the
// program does with QUIREL_STARTUP_TIMES, and ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class FirstShown : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
      QTimer::singleShot(0, [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::fprintf(stderr, "main-shown %.6f\n", double(t.tv_sec) + double(t.tv_nsec) * 1e-9);
        std::fflush(stderr);
        std::_Exit(0);
      });
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(1024, 741);
  FirstShown shown;
  w.winId();
  w.windowHandle()->installEventFilter(&shown);
  w.show();
  return app.exec();
}
