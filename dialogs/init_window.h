// SPDX-License-Identifier: GPL-3.0-or-later
// InitWindow: the modal initialisation window. Its first showing runs the
// initialisation sequence; the progress grid grdInit shows every step, the
// two warning lines lblWarning the result, and cmdOK reads "ABORT" while the
// sequence runs and "OK" when it has finished. The window cannot be closed
// from its title bar.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "link/command_panel.h"
#include "link/config.h"
#include "link/exchange.h"
#include "link/executor.h"
#include "link/init_sequence.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace quirel {

// What the initialisation window reaches: the state it reports on (read
// only: the sequence in the link writes what the instrument tells), the link
// and the executor whose bridge runs the sequence, the configuration file it
// reads, and of the main window its STOP.
struct InitReach {
  const SharedState& s;
  Link& link;
  Executor& exec;
  Config& config;
  StopControl& main;

  // These parts of a whole that has them under these names (the
  // session's context), taken at the call that makes the window.
  template <typename Whole>
  static InitReach Of(Whole& w) {
    return {w.s, w.link, w.exec, w.config, w.main};
  }
};

// The initialisation window (frmInit).
class InitWindow : public QDialog, public InitView {
  Q_OBJECT
 public:
  InitWindow(const InitReach& ctx, InitHost& host, QWidget* parent = nullptr);
  ~InitWindow() override;

  bool running() const { return running_; }
  // Closed with OK at the end of the sequence, the unit recognised.
  bool ready() const { return result() == QDialog::Accepted && ctx_.s.unitok; }
  bool finished() const { return finished_; }
  QTableWidget* grid() const { return grdInit; }
  QLabel* warning(int i) const { return lblWarning[static_cast<std::size_t>(i)]; }
  QPushButton* okButton() const { return cmdOK; }

  // --- InitView ---
  void ClearGrid() override;
  void ClearWarning() override;
  void AddRow(const std::string& step, const std::string& outcome = "") override;
  void SetOutcome(const std::string& outcome) override;
  void MarkRow(unsigned rgb) override;
  void SetWarning(const std::string& main, const std::string& advice) override;
  void SetWarningColor(unsigned rgb) override;
  void EnableOk(bool on) override;
  void ShowFinished() override;
  void SetBusyPointer(bool busy) override;
  void Unload() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;

 private:
  void RunSequence();
  void OkClicked();
  void CloseNow(int result);

  InitReach ctx_;
  std::unique_ptr<InitSequence> seq_;
  QTableWidget* grdInit = nullptr;
  std::array<QLabel*, 2> lblWarning{};
  QPushButton* cmdOK = nullptr;
  QWidget* picFocus = nullptr;
  int rows_ = 0;
  bool started_ = false;
  bool running_ = false;
  bool finished_ = false;
  bool closing_ = false;
  bool busy_ = false;
};

}  // namespace quirel
