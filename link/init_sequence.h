// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument initialisation: port search, firmware and hardware checks
// against the configuration, maximum fields, range, frequency and field, the
// up/down test, zeroing, activation of the temperature unit and the sensor,
// water and heating checks. Each step is a row of the initialisation
// window's progress grid; the sequence reaches the window only through
// InitView and the main window only through InitHost, so it runs without
// either in tests.
#pragma once

#include <string>

#include "link/bridge.h"
#include "link/exchange.h"

namespace quirel {

class Config;

// Row colours of the progress grid (0xRRGGBB).
namespace rowcolor {
constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kGreen = 0x00FF00;
constexpr unsigned kRed = 0xFF0000;
constexpr unsigned kFurnace = 0xFFC0C0;  // also: up/down switched off
constexpr unsigned kCryostat = 0xC0FFFF;
}  // namespace rowcolor

// The initialisation window as the sequence drives it.
class InitView : public SearchView {
 public:
  // Text colour of the main warning line (0xRRGGBB).
  virtual void SetWarningColor(unsigned rgb) = 0;
  // The ABORT button while the sequence runs.
  virtual void EnableOk(bool on) = 0;
  // The sequence has finished: the button becomes the default "OK".
  virtual void ShowFinished() = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  // Closes the window (the operator cancelled).
  virtual void Unload() = 0;
};

// What the sequence asks of the main window.
class InitHost {
 public:
  virtual ~InitHost() = default;
  virtual void CheckTemp() = 0;
  // The water-flow reply, for the window's row.
  virtual Reply CheckWater() = 0;
  virtual void CheckHeat() = 0;
  virtual void Status_Display(bool flag) = 0;
  virtual void Ready(bool flag) = 0;
  virtual void SetStatusColor(unsigned rgb) = 0;
  virtual void EnableTestLoop(bool on) = 0;
  virtual void Form_Clear() = 0;
  // Arms the coil-drift wait (it counts even while its window is hidden).
  virtual void ArmCoilWait(float seconds) = 0;
  // A run's record left behind by a program that stopped during the run:
  // the heating goes off at the first contact, then the record goes.
  virtual bool RunLeftBehind() = 0;
  virtual void RunLeftBehindSettled() = 0;
  // The program's one handling of a link failure, and of any other error.
  virtual void LinkFailed(const LinkError& e) = 0;
  virtual void UnexpectedError(int number, const std::string& description, const std::string& source) = 0;
};

// Firmware date code of a firmware-version reply: day + 30 * month + 365 *
// year (month 0 when its abbreviation is not found).
long Fw_Date(const std::string& reply);

class InitSequence {
 public:
  enum class Outcome {
    Finished,  // ran to the end; the window's OK then closes it, ready when unitok
    Offline,   // ended in off-line mode (abort, failure, cancel)
  };

  // The bridge is the executor's, handed over by the plan that opens the
  // initialisation.
  InitSequence(Bridge& bridge, Config& config, InitHost& host, InitView& view)
      : bridge_(bridge), link_(bridge.link()), config_(config), host_(host), view_(view) {}

  // Runs the whole sequence once. Link failures end it here, as the
  // window's error handler does: the traffic-log line, then the host's
  // handling of the failure.
  Outcome Run();

  // The ABORT button (caption "ABORT"): stops the running sequence and
  // switches to off-line mode.
  void Abort();
  // ABORT while the sequence is suspended in an exchange: only recorded;
  // the sequence aborts at its next step, once the exchange has returned.
  // Cutting the exchange short would leave its reply on the line, where the
  // next INITIALIZE's port search would read it for the probe's answer.
  void RequestAbort() {
    abortRequested_ = true;
    view_.EnableOk(false);
  }
  bool abortRequested() const { return abortRequested_; }

 private:
  void Steps();
  // The first contact after a run left behind: heating off, unit
  // deactivated, before anything else reaches the instrument.
  bool SwitchOffLeftBehind();
  // Off-line or stopped: false means the sequence ends here.
  bool Check();
  bool Firmware();
  bool MaxFields();
  bool UpDownTest();
  void UD_Disable();
  bool ActivateUnit();
  void Row(const std::string& step) { view_.AddRow(step); }
  void Outcome_(const std::string& text, unsigned rgb) {
    view_.SetOutcome(text);
    view_.MarkRow(rgb);
  }

  Bridge& bridge_;
  Link& link_;
  Config& config_;
  InitHost& host_;
  InitView& view_;
  bool abortRequested_ = false;
  // The zeroing was refused: the instrument is not ready.
  bool zeroFailed_ = false;
 public:
  bool zeroFailed() const { return zeroFailed_; }
};

}  // namespace quirel
