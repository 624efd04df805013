// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration routine and the calibration standard without a window:
// CalibLogic keeps everything CalibWindow shows in a CalibModel (cells, marks,
// texts, buttons) and runs Calib_Start, Calib_Stop, SAVE and CANCEL against
// the instrument link; the window paints the model. The calibration-standard
// dialog's check and change are the Etalon_ functions.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/settings_logic.h"

namespace quirel {

// The standard value that makes every calibration suspicious.
constexpr float kSuspectStandard = 0.149999f;

// Colours, 0xRRGGBB.
constexpr unsigned kCalibRed = 0xFF0000;
constexpr unsigned kCalibOrange = 0xFFC080;
constexpr unsigned kCalibGreen = 0x80FF80;

struct CalibModel {
  std::array<std::string, 19> cell{};  // 1..18, row-major: Old 1-6, Measured 7-12, New 13-18
  std::array<bool, 19> red{};
  std::string etalb;  // standard maximum, E-3 units, "0.00"
  bool etalbRed = false;
  std::string etala;
  std::string instruct;
  std::string status;                 // status bar panel 1
  std::optional<unsigned> statusColor;  // none: the window's own colour
  std::string caption = "Instrument calibration";
  bool cmdChange = false, cmdRun = false, cmdSave = false, cmdSTOP = false, cmdCancel = false;
  bool busy = false;  // hourglass
};

// What the calibration window reaches: the state it shows (read only), the
// link and the executor that runs its instrument plans, the configuration
// file, whose change sets a new gain, the clock (the calibration's age) and
// of the main window its command panel.
struct CalibReach {
  const SharedState& s;
  Link& link;
  Executor& exec;
  Config& config;
  platform::Clock& clock;
  CommandPanel& main;

  // These parts of a whole that has them under these names (the
  // session's context), taken at the call that makes the window.
  template <typename Whole>
  static CalibReach Of(Whole& w) {
    return {w.s, w.link, w.exec, w.config, w.clock, w.main};
  }
};

// What the calibration standard's window and its change reach: the
// standard's values (read only), the configuration file, whose change sets
// them, and the link for its boxes.
struct EtalonReach {
  const SharedState& s;
  Link& link;
  Config& config;

  // These parts of a whole that has them under these names (the
  // session's context), taken at the call that makes the window.
  template <typename Whole>
  static EtalonReach Of(Whole& w) {
    return {w.s, w.link, w.config};
  }
};

struct CalibHooks {
  std::function<int(int)> setField;  // SetField
  // One bulk measurement; its reply carries the reading when it had a range.
  std::function<Reply()> measure;
  // The model changed while the routine runs: repaint.
  std::function<void()> refresh;
};

class CalibLogic {
 public:
  CalibLogic(const CalibReach& ctx, CalibHooks hooks);

  void Form_Load();
  void Form_Activate();
  void Calib_Start();
  void Calib_Stop();
  // True when the window is to unload.
  bool Calib_Save();
  bool Cancel();

  const CalibModel& model() const { return m_; }
  bool running() const { return running_; }
  bool success() const { return success_; }
  // A calibration was saved since the window was shown.
  bool saved() const { return saved_; }
  float newGain() const { return newGain_; }

 private:
  void Refresh();
  void Cell(int i, const std::string& text, bool red);
  void Outcome();
  void Idle();
  void Fail(const LinkError& e, const char* where);
  // The field of the window's opening back in force; false when the link
  // went off-line or failed on the way (`where` names the failure).
  bool RestoreField(const char* where);

  CalibReach ctx_;
  CalibHooks hooks_;
  CalibModel m_;
  bool running_ = false;
  bool success_ = false;
  bool error_ = false;
  bool stopped_ = false;  // STOP cut the routine short
  bool saved_ = false;
  float newGain_ = 0;
  int fieldBefore_ = 0;  // the field in force when the window opened: put back at its close
};

// The calibration standard's maximum value, E-3 units: numerical form and
// 50 to 160.
std::optional<InputFailure> Etalon_Check(std::string_view maxText);
// The minimum value: numerical form only.
std::optional<InputFailure> Etalon_MinCheck(std::string_view minText);
// A new standard: etalb, etala, etald set, record 2 written and every gain
// invalidated (Calib_Reset). When the file cannot be written it is put back
// as it was, the shared state is left unchanged and false is returned.
bool Etalon_Apply(const EtalonReach& ctx, std::string_view maxText, std::string_view minText, std::string* error);

}  // namespace quirel
