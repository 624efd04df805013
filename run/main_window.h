// SPDX-License-Identifier: GPL-3.0-or-later
// MainWindow: the main window. It owns the program's life from start-up
// (Form_Load) to exit (Form_QueryUnload), the command panel and the
// ten-panel status bar, and it is what the instrument link shows its status
// and questions through (LinkUi) and what the other procedures drive
// (MainWindowApi).
//
// What the commands and timers act on is the program's parts behind the
// window (MainWindowParts). The session (run/session.h) creates the window,
// the Link with the window as its LinkUi, and the parts, then SetLink and
// SetParts; Form_Load and show() follow.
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
#include "link/specimen_value.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/screensaver.h"
#include "link/app_context.h"
#include "run/commands.h"
#include "run/msgbox.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;
class QGridLayout;

namespace quirel {

struct SpecTypeInputs;  // dialogs/spectype_window.h

// What the main window's commands and timers reach: the program's parts
// behind the window (Parts, run/app_wiring.h). Every entry must be given:
// a part left out fails to compile, it never falls back quietly.
class MainWindowParts {
 public:
  virtual ~MainWindowParts() = default;
  // INITIALIZE: shows InitWindow modally; true when it ended with the unit ready.
  virtual bool ShowInit() = 0;
  // Coil-drift wait window WaitWindow: seconds still to wait, and showing it.
  virtual float WaitRemaining() = 0;
  virtual void ShowWait() = 0;
  virtual void NewSpec() = 0;      // NEW SPECIMEN and key N
  virtual void Start() = 0;        // START: the run state; points follow on the ticks
  virtual void StopAsk() = 0;      // STOP and the space bar
  virtual void SpecSave() = 0;     // SAVE and key S
  virtual void CancelCurve() = 0;  // CANCEL: drop the current curve
  virtual void ShowSettings() = 0; // a new SettingsWindow, modeless
  virtual void ShowCalib() = 0;    // CalibWindow, modal
  // timTestLoop's tick (run and idle supervision) and timTime's (clock).
  virtual void TestLoopTick() = 0;
  virtual void ClockTick() = 0;
  virtual void SetFreq(int freq) = 0;  // the exit returns to frequency 1
  // The curve display: AutoLimits, kTCurve_Show, the plot/table part of
  // Form_Clear, and the reset of the point table (InitValues).
  virtual void AutoLimits() = 0;
  virtual void ShowCurve() = 0;
  virtual void FormClear() = 0;
  virtual void TableReset() = 0;
  // The program's own close of every dialog it opened (off-line, exit).
  virtual void UnloadDialogs() = 0;
  // Enter while the plot options panel is shown: applies the typed limits
  // and returns true; false when the panel is hidden.
  virtual bool PlotOptionsEnter() = 0;
  // The curve holds points its data file does not (exit asks first).
  virtual bool Unsaved() = 0;
  virtual bool RunActive() = 0;  // a run is in progress
  // The operator confirmed a stop outside the command panel.
  virtual void AskStop() = 0;
  // The temperature settings of the run in progress (its own copy); none
  // between runs.
  virtual std::optional<RunSettings> RunSettingsInForce() = 0;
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
  // Sounds of a run: a tone and a wave file (false when it cannot be read),
  // each returning when it ended; default: the platform's.
  std::function<void(int hz, int ms)> beep;
  std::function<bool(const std::string& wavPath)> playWav;
  // SAVE could not write the data file: another file, or empty; default:
  // a message and the file dialog.
  std::function<std::string(const std::string& failedPath)> askSaveAs;
  // NEW SPECIMEN's file dialog (filter "text|pattern", folder, title; empty
  // on cancel) and specimen-type dialog (true with OK, the specimen's type
  // filled in); default: the window's own dialogs.
  std::function<std::string(const std::string& filter, const std::string& folder, const std::string& title)>
      askDataFile;
  std::function<bool(const SpecTypeInputs& in, Specimen& specimen)> specType;
};

// The main window (frmQuirel).
class MainWindow : public QMainWindow, public LinkUi, public MainWindowApi {
  Q_OBJECT

 public:
  // Unload modes of Form_QueryUnload.
  enum : int { kFromControlBox = 0, kFromCode = 1, kFromTaskManager = 3 };
  // The window's size and place on the screen (15360 x 11120 twips at 15
  // twips a pixel; top 10 twips).
  static constexpr int kWidth = 1024, kHeight = 741, kLeft = 0, kTop = 1;

  MainWindow(const SharedState& s, Config& config, platform::Clock& clock, TrafficLog& log, MainWindowEnv env = {},
            QWidget* parent = nullptr);
  ~MainWindow() override;

  // The instrument link and the executor every instrument action goes
  // through; set before Form_Load.
  void SetLink(Link& link, Executor& exec) {
    link_ = &link;
    exec_ = &exec;
  }
  Link* link() const { return link_; }
  // The link is off-line (none yet: not off-line).
  bool Offline() const { return link_ != nullptr && link_->offline(); }
  // The program's folders and files, which the link keeps.
  ProgramFiles& files() const { return link_->files(); }
  // What the window was given from its surroundings (with the defaults filled in).
  const MainWindowEnv& env() const { return env_; }
  // The parts behind the window; set before Form_Load.
  void SetParts(MainWindowParts& parts) { parts_ = &parts; }
  // The status bar's neutral colour (the splash window's background).
  void SetModeColor(unsigned rgb) { modecolor_ = rgb; }
  unsigned modecolor() const { return modecolor_; }

  // Replace the placeholders by the curve display's widgets.
  void SetPlotWidget(QWidget* w);
  void SetPointTable(QTableView* t);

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
  int Stage() const override { return stage_; }
  void Stage_Set(int stage) override;
  void fraCommands_Enabled(bool flag);
  void StatusBar_Enabled(bool flag) override;
  void Ready(bool flag) override;
  void Status_Display(bool flag) override;
  void SetStatusColor(unsigned rgb) override;
  void Form_Clear() override;
  void EnableTestLoop(bool on) override;
  void EnableClock(bool on) override;
  void SetCurrStat(int index, const std::string& text, long foreRgb = -1, long backRgb = -1) override;
  void DisableStop() override;
  void StopAsked() override;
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

  // An exchange or an exclusive plan (a tick) is suspended below the
  // current call: what the window asks for now waits for its turn.
  bool Suspended() const;
  // Ends the program as an exit does, from a signal (SIGTERM, SIGINT,
  // SIGHUP): a point in progress completes, then the run ends with the
  // heating off and the data file complete, and the exit sequence follows.
  void RequestSignalExit(const std::function<void()>& endRun);

  // The web view: the address to give out while it serves, or why it does
  // not (both empty: off, and nothing is shown).
  void ShowWebView(const std::string& address, const std::string& problem);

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
  QLabel* lblWeb = nullptr;
  QLabel* lblHeatWarning = nullptr;      // the heating of a run left behind may be on              // the web view's address, shown while it is on
  QWidget* Picture1 = nullptr;           // takes the focus after every button action
  QWidget* picCurve = nullptr;           // plot area
  QTableView* grdCurve = nullptr;        // point table
  QStatusBar* StatusBar1 = nullptr;
  QTimer* timTestLoop = nullptr;
  QTimer* timTime = nullptr;

  // Header texts of the point table.
  static QStringList Grid_Headers();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildUi();
  void BuildStatusBar();
  void PrepareGrid();
  void FocusPicture();
  void SetBold(QPushButton* b, bool bold);
  void SetBack(QPushButton* b, std::optional<unsigned> rgb);
  void ExitSequence(bool orderlyAbort);
  // A run's record left in the program folder: the program stopped during
  // that run. The operator and both monitor files are told.
  void TellRunLeftBehind();
  // The record at `path` (or what stands there: `other`): the heating off
  // through its port at once, then the operator told what was found and done.
  void SwitchOffLeftBehind(const std::string& path, const std::string& other);
  void ShowHeatWarning();
  QTimer* heatWarningCheck_ = nullptr;
  // Start-up: the monitor files or the traffic log that did not take their
  // first lines (a full folder), told in a box.
  void TellRecordsNotWritten();
  void Mon(const std::string& line) const;
  void Mon2(const std::string& line) const;
  std::string TimeText();
  std::string LongTime();
  std::string DateText();
  std::string DataFolder();
  QPixmap LedPicture(Led led) const;

  const SharedState& s_;
  Config& config_;
  platform::Clock& clock_;
  TrafficLog& log_;
  MainWindowEnv env_;
  Link* link_ = nullptr;
  Executor* exec_ = nullptr;
  MainWindowParts* parts_ = nullptr;
  // The executor, or a logic error when the window is used without it.
  Executor& exec() const;
  // The parts, or a logic error when the window is used without them.
  MainWindowParts& parts() const;

  std::array<QPushButton*, kCmdCount> buttons_{};
  std::array<QLabel*, 11> panels_{};
  std::array<std::string, 11> tips_{};
  // What the panels and the LED say now. An exchange changes them several
  // times before the event loop's next turn, when the window is painted:
  // they are put into the labels then, and a label whose words are the
  // same as before is not repainted.
  std::array<QString, 11> panelWords_{};
  std::optional<Led> shownLed_;
  bool panelsPosted_ = false;
  void ShowPanelsLater();
  void ShowPanels();
  QGridLayout* plotArea_ = nullptr;
  Led led_ = Led::Off;
  unsigned modecolor_ = 0xF0F0F0;
  unsigned statusColor_ = 0xF0F0F0;
  std::optional<Cmd> default_;
  QPointer<QWidget> notice_;
  int stage_ = 0;  // see MainWindowApi::Stage
  bool busy_ = false;
  bool exited_ = false;
  bool exiting_ = false;
  bool endingBySignal_ = false;  // a signal asked the program to end
};

}  // namespace quirel
