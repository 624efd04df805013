// frmQuirel: the main window. It owns the program's life from start-up
// (Form_Load) to exit (Form_QueryUnload), the command panel and the
// ten-panel status bar, and it is what the instrument link shows its status
// and questions through (LinkUi) and what the other procedures drive
// (MainWindowApi).
//
// Actions that other parts of the program provide are plugged in through
// hooks() (std::function members, see MainWindowHooks). A command whose hook
// is not set stays visible, says "not available yet" in its tool tip and
// answers a click with a message saying so; nothing happens silently.
//
// The composition root (app/main.cpp) creates the window, then the Link with
// the window as its LinkUi, then calls SetLink, sets the hooks, Form_Load and
// show().
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/config.h"
#include "link/exchange.h"
#include "link/link_ui.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/screensaver.h"
#include "run/app_context.h"
#include "run/commands.h"
#include "run/msgbox.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;
class QGridLayout;

namespace quirel {

// What later parts of the program plug into the main window. Every hook is
// optional; see the file comment for what an unset hook does.
struct MainWindowHooks {
  // INITIALIZE: shows frmInit modally; returns dlgok.
  std::function<bool()> showInit;
  // Coil-drift wait window frmWait: seconds still to wait, and showing it modally.
  std::function<float()> waitRemaining;
  std::function<void()> showWait;
  std::function<void()> newSpec;        // NEW SPECIMEN and key N: NewSpec
  // START: sets the run state (the run then proceeds on timTestLoop's ticks).
  // Unset, the window sets the run state itself when testLoopTick is set.
  std::function<void()> start;
  std::function<void()> stopAsk;        // STOP and the space bar: Stop_Ask
  std::function<void()> specSave;       // SAVE and key S: Spec_Save
  std::function<void()> cancelCurve;    // CANCEL: drop the current curve
  std::function<void()> showSettings;   // SETTINGS: a new frmSettings, modeless, owned by the window
  std::function<void()> showCalib;      // CALIBRATE: frmCalib, modal
  // START needs the run: the tick of timTestLoop (run and idle supervision).
  std::function<void()> testLoopTick;
  // Tick of the clock timTime; unset, the clock label shows the time of day.
  std::function<void()> clockTick;
  // SetFreq of the field/frequency control (exit returns to frequency 1).
  std::function<void(int)> setFreq;
  // The curve display: AutoLimits, kTCurve_Show, the plot/table part of
  // Form_Clear, and the reset of the point table (InitValues).
  std::function<void()> autoLimits;
  std::function<void()> showCurve;
  std::function<void()> formClear;
  std::function<void()> tableReset;
  // The off-line switch unloads frmCalib, frmInit, frmSettings and frmWait.
  std::function<void()> unloadDialogs;
  // A tick of timTestLoop is in progress (it may be suspended in a wait).
  std::function<bool()> tickBusy;
  // The curve holds points its data file does not (exit asks first).
  std::function<bool()> unsaved;
  // Enter while the plot options panel is shown: applies the typed limits
  // and returns true; false when the panel is hidden.
  std::function<bool()> plotOptionsEnter;
};

// What the window needs from its surroundings; tests replace the parts that
// would otherwise show modal boxes, end the process or touch the desktop.
struct MainWindowEnv {
  // The data folder when "Fpath.sav" names none (with trailing "/").
  std::string defaultDataFolder;
  // Modal questions and messages; default: MsgBox_Custom over this window.
  std::function<int(const MsgBoxRequest&)> messageBox;
  // Ends the process after an unexpected error; default: leaves the event
  // loop and exits with the code.
  std::function<void(int code)> terminate;
  // Whether the program folder takes new files; default: a probe file.
  std::function<bool(const std::string& folder)> folderWritable;
  // Screen-saver switch; null: none.
  platform::ScreenSaver* screensaver = nullptr;
  // A notice that must not stop the run (title, text; empty text: the
  // notice is over); default: a modeless box owned by the window.
  std::function<void(const std::string& title, const std::string& text)> notice;
};

class frmQuirel : public QMainWindow, public LinkUi, public MainWindowApi {
  Q_OBJECT

 public:
  // Unload modes of Form_QueryUnload.
  enum : int { kFromControlBox = 0, kFromCode = 1, kFromTaskManager = 3 };
  // The window's size and place on the screen (15360 x 11120 twips at 15
  // twips a pixel; top 10 twips).
  static constexpr int kWidth = 1024, kHeight = 741, kLeft = 0, kTop = 1;

  frmQuirel(SharedState& s, Config& config, platform::Clock& clock, TrafficLog& log, MainWindowEnv env = {},
            QWidget* parent = nullptr);
  ~frmQuirel() override;

  void SetLink(Link* link) { link_ = link; }
  Link* link() const { return link_; }
  MainWindowHooks& hooks() { return hooks_; }
  // The program's parts for the procedures; needs SetLink first.
  AppContext context();
  // The status bar's neutral colour (the splash window's background).
  void SetModeColor(unsigned rgb) { modecolor_ = rgb; }
  unsigned modecolor() const { return modecolor_; }

  // Replace the placeholders by the curve display's widgets.
  void SetPlotWidget(QWidget* w);
  void SetPointTable(QTableWidget* t);

  // --- Start-up and shutdown ---
  // The start-up sequence. False when the program must end (its message has
  // been shown); nothing has been sent to the instrument then.
  bool Form_Load();
  void InitValues();
  void Inst_Init();
  // True when the unload is cancelled.
  bool Form_QueryUnload(int unloadMode);
  void Form_Terminate();
  // The program's own exit ("Exit when finished"): no question.
  void ExitProgram();
  bool exited() const { return exited_; }

  // --- Keyboard ---
  // A key that reached the window; true when it was a shortcut and acted on.
  bool Form_KeyDown(int key, Qt::KeyboardModifiers mods);

  // --- Command buttons ---
  void cmdINIT_Click();
  void cmdNEW_Click();
  void cmdSTART_Click();
  void cmdSTOP_Click();
  void cmdSave_Click();
  void cmdCancel_Click();
  void cmdSettings_Click();
  void cmdCalib_Click();

  // --- Command panel and status bar ---
  void Commands_Set(int state) override;
  void fraCommands_Enabled(bool flag);
  void StatusBar_Enabled(bool flag) override;
  void Ready(bool flag) override;
  void Status_Display(bool flag) override;
  void SetStatusColor(unsigned rgb) override;
  void Form_Clear() override;
  void EnableTestLoop(bool on) override;
  void EnableClock(bool on) override;
  void SetCurrStat(int index, const std::string& text, long foreRgb = -1, long backRgb = -1) override;
  std::optional<Cmd> defaultButton() const { return default_; }

  // --- LinkUi ---
  void SetPanelText(int panel, const std::string& text) override;
  void SetPanelToolTip(int panel, const std::string& tip) override;
  void SetPanelEnabled(int panel, bool enabled) override;
  void SetLed(Led led) override;
  int MessageBox(const std::string& text, const std::string& title, int style) override;
  void OfflineReset() override;
  void FormClear() override { Form_Clear(); }
  void AbortProgram() override;

  // Transitions only at the top: runs `action` now when no exchange or tick
  // is suspended below this call, otherwise once they have unwound to the
  // event loop. Exit, signals and the commands that talk to the instrument
  // go through here, so nothing closes the port under a waiting exchange.
  void AtTop(std::function<void()> action);
  // An exchange or a tick is suspended below the current call.
  bool Suspended() const;
  // The last suspended exchange or tick has ended: pending actions follow.
  void Unwound();
  // Ends the program as an exit does, from a signal (SIGTERM, SIGINT,
  // SIGHUP): a point in progress completes, then the run ends with the
  // heating off and the data file complete, and the exit sequence follows.
  void RequestSignalExit(const std::function<void()>& endRun);

  // Hourglass pointer over the whole program (one level, however often set).
  void SetBusy(bool busy);
  // A question with time-out through the window's message-box function.
  int Ask(const MsgBoxRequest& r);
  // Tells the operator without waiting for an answer: status panel 3 and a
  // modeless box (see MainWindowEnv::notice). Empty text closes it.
  void Notice(const std::string& title, const std::string& text);

  // --- Status bar, as shown ---
  std::string panelText(int panel) const;
  std::string panelTip(int panel) const;
  bool panelEnabled(int panel) const;
  Led led() const { return led_; }
  unsigned statusColor() const { return statusColor_; }

  // --- Controls, named as the program knows them ---
  QPushButton* button(Cmd c) const { return buttons_[static_cast<std::size_t>(c)]; }
  QPushButton* cmdINIT = nullptr;
  QPushButton* cmdNEW = nullptr;
  QPushButton* cmdSTART = nullptr;
  QPushButton* cmdSTOP = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdCancel = nullptr;
  QPushButton* cmdSettings = nullptr;
  QPushButton* cmdCalib = nullptr;
  QCheckBox* chkExit = nullptr;
  QCheckBox* chkRing = nullptr;
  QLabel* lblTime = nullptr;
  std::array<QLabel*, 5> lblCurrStat{};  // 1..4
  QLabel* lblInstruction = nullptr;
  QWidget* Picture1 = nullptr;           // takes the focus after every button action
  QWidget* picCurve = nullptr;           // plot area
  QTableWidget* grdCurve = nullptr;      // point table
  QStatusBar* StatusBar1 = nullptr;
  QTimer* timTestLoop = nullptr;
  QTimer* timTime = nullptr;

  // Header texts of the point table.
  static QStringList Grid_Headers();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildUi();
  void BuildStatusBar();
  void PrepareGrid();
  void NotAvailable(const std::string& what);
  void RefreshAvailability();
  void FocusPicture();
  void SetBold(QPushButton* b, bool bold);
  void SetBack(QPushButton* b, std::optional<unsigned> rgb);
  void ExitSequence(bool orderlyAbort);
  void DefaultClockTick();
  void Mon(const std::string& line) const;
  void Mon2(const std::string& line) const;
  std::string TimeText();
  std::string LongTime();
  std::string DateText();
  std::string DataFolder();
  QPixmap LedPicture(Led led) const;

  SharedState& s_;
  Config& config_;
  platform::Clock& clock_;
  TrafficLog& log_;
  MainWindowEnv env_;
  Link* link_ = nullptr;
  MainWindowHooks hooks_;

  std::array<QPushButton*, kCmdCount> buttons_{};
  std::array<QLabel*, 11> panels_{};
  std::array<std::string, 11> tips_{};
  QGridLayout* plotArea_ = nullptr;
  Led led_ = Led::Off;
  unsigned modecolor_ = 0xF0F0F0;
  unsigned statusColor_ = 0xF0F0F0;
  std::optional<Cmd> default_;
  std::vector<std::function<void()>> pending_;
  QPointer<QWidget> notice_;
  bool drainScheduled_ = false;
  bool busy_ = false;
  bool exited_ = false;
  bool exiting_ = false;
};

}  // namespace quirel
