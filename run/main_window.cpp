// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/main_window.h"

#include "run/run_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractSpinBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "link/bridge.h"
#include "link/temperature.h"
#include "datafile/curve_reader.h"
#include "dialogs/spectype_window.h"
#include "display/earlier_curves.h"
#include "platform/files.h"
#include "platform/sound.h"

namespace quirel {

namespace {

// Takes the low 24 bits as 0xRRGGBB; for example, 0xF0F0F0 becomes (240, 240, 240).
QColor ToColor(unsigned rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::string Upper(std::string t) {
  // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative values,
  // for which its behaviour is undefined.
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// folder must end with '/', because the probe name is appended directly. O_EXCL makes open fail
// rather than reuse an existing file of the same name, and the process id in the name keeps two
// running copies apart. The probe file is removed right after it is created.
bool ProbeWritable(const std::string& folder) {
  const std::string probe = folder + ".quirel-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

// Each env_ slot that the caller leaves empty gets a default, so a test can inject any subset of
// them.
MainWindow::MainWindow(const SharedState& s, Config& config, platform::Clock& clock, TrafficLog& log, MainWindowEnv env,
                     QWidget* parent)
    : QMainWindow(parent), s_(s), config_(config), clock_(clock), log_(log), env_(std::move(env)) {
  setObjectName("frmQuirel");
  if (!env_.messageBox)
    env_.messageBox = [this](const MsgBoxRequest& r) { return MsgBox_Custom(this, r); };
  if (!env_.terminate)
    env_.terminate = [](int code) {
      QCoreApplication::exit(code);
      std::exit(code);
    };
  if (!env_.folderWritable) env_.folderWritable = ProbeWritable;
  if (!env_.beep) env_.beep = platform::Beep;
  if (!env_.playWav) env_.playWav = [](const std::string& path) { return platform::PlayWav(path); };
  if (!env_.askDataFile)
    env_.askDataFile = [this](const std::string& filter, const std::string& folder, const std::string& title) {
      const QString f = QString::fromStdString(filter.substr(0, filter.find('|')));
      return QFileDialog::getSaveFileName(this, QString::fromStdString(title), QString::fromStdString(folder), f,
                                          nullptr, QFileDialog::DontConfirmOverwrite)
          .toStdString();
    };
  if (!env_.specType)
    env_.specType = [this](const SpecTypeInputs& in, Specimen& specimen) {
      SpecTypeWindow d(in, this);
      return d.Run(specimen);
    };
  if (!env_.askSaveAs)
    env_.askSaveAs = [this](const std::string& failed) {
      MessageBox(failed + "\r\n\r\nThe data file cannot be written.\r\nChoose another file for the curve.", "Save",
                 mb::OkOnly | mb::Exclamation);
      return QFileDialog::getSaveFileName(this, QStringLiteral("Save curve"), QString::fromStdString(failed),
                                          QStringLiteral("Data files (*.cur *.clw)"))
          .toStdString();
    };
  // With no folder given, the default is QXKData under the user's home folder.
  if (env_.defaultDataFolder.empty()) env_.defaultDataFolder = QDir::homePath().toStdString() + "/QXKData/";
  BuildUi();
  // The filter is installed on the whole application, so key presses aimed at any child widget
  // reach eventFilter first. The destructor removes it again.
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  // Restores the cursor if a busy state is still set, so the wait cursor does not outlive the
  // window.
  SetBusy(false);
}


// ---------------------------------------------------------------- helpers

std::string MainWindow::TimeText() { return platform::TimeText(clock_.Now()); }
std::string MainWindow::LongTime() { return platform::LongTimeText(clock_.Now()); }
std::string MainWindow::DateText() { return platform::DateText(clock_.Now()); }

// Monitor files are the operator's records; a failed append must not stop
// the program. The link keeps their paths, writes them and tells such a
// failure once.
void MainWindow::Mon(const std::string& line) const {
  if (link_ != nullptr) link_->Mon(line);
}
void MainWindow::Mon2(const std::string& line) const {
  if (link_ != nullptr) link_->Mon2(line);
}

// Only the low three bits of the style choose the button set. For example, YesNo | Exclamation |
// DefaultButton2 counts as YesNo and is answered No.
int MainWindow::Ask(const MsgBoxRequest& r) {
  // Once a signal asked the program to end, nobody is there to answer:
  // every box takes its safe answer at once (No, Cancel, OK), so the exit
  // cannot wait behind one until the kill that follows a logout.
  if (endingBySignal_) {
    log_.Line("Box not shown, the program is ending: " + r.title);
    switch (r.style & 7) {
      case mb::YesNo:
      case mb::YesNoCancel: return mb::No;
      case mb::OkCancel:
      case mb::RetryCancel: return mb::Cancel;
      case mb::AbortRetryIgnore: return mb::Abort;
      default: return mb::Ok;
    }
  }
  return env_.messageBox(r);
}

// A non-empty text also goes to panel 3. An injected notice callback replaces the box completely.
// Otherwise a single modeless box is reused for every notice, and an empty text closes it; notice_
// turns null once the box deletes itself on close.
void MainWindow::Notice(const std::string& title, const std::string& text) {
  if (!text.empty()) SetPanelText(3, "## " + title + ": " + text);
  if (env_.notice) {
    env_.notice(title, text);
    return;
  }
  if (text.empty()) {
    if (notice_) notice_->close();
    return;
  }
  if (!notice_) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString(), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    notice_ = box;
  }
  static_cast<QMessageBox*>(notice_.data())->setText(QString::fromStdString(text));
  notice_->show();
}

// Goes through Ask, so the automatic answers during a signal-driven exit apply here too.
int MainWindow::MessageBox(const std::string& text, const std::string& title, int style) {
  MsgBoxRequest r;
  r.prompt = text;
  r.title = title;
  r.style = style;
  return Ask(r);
}

void MainWindow::FocusPicture() {
  if (Picture1 != nullptr) Picture1->setFocus(Qt::OtherFocusReason);
}

// Both strings empty hides the label. An address containing "?key=" is described as a
// laboratory-network address; when an address is given, it wins over the problem text.
void MainWindow::ShowWebView(const std::string& address, const std::string& problem) {
  if (address.empty() && problem.empty()) {
    lblWeb->setVisible(false);
    return;
  }
  const bool network = address.find("?key=") != std::string::npos;
  const std::string text =
      !address.empty()
          ? std::string(network ? "Web view on (laboratory network), address to give out: "
                                : "Web view on (this computer only): ") + address
          : "Web view not started: " + problem;
  lblWeb->setText(QString::fromStdString(text));
  lblWeb->setToolTip(QString::fromStdString(address.empty() ? problem : "Give out this address: " + address));
  lblWeb->setVisible(true);
}

// Acts only on a change. Qt stacks override cursors, so this keeps each set matched by exactly one
// restore.
void MainWindow::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void MainWindow::SetBold(QPushButton* b, bool bold) {
  QFont f = b->font();
  if (f.bold() == bold) return;
  f.setBold(bold);
  b->setFont(f);
}

// Remembers the colour last set in the "back" property and compares against it, because the
// button's style sheet cannot be queried cheaply.
void MainWindow::SetBack(QPushButton* b, std::optional<unsigned> rgb) {
  if (!rgb) return;
  // The idle tick sets the panel every second: a style set again, even the
  // same, gives the button a new palette, and each of its repaints another
  // image in Qt's pixmap cache (10 MB of them within a coil-drift wait).
  if (const QVariant shown = b->property("back"); shown.isValid() && shown.toUInt() == *rgb) return;
  b->setProperty("back", static_cast<uint>(*rgb));
  // The button face is the palette's own colour: drop the override.
  b->setStyleSheet(*rgb == kButtonFace ? QString()
                                       : QString("QPushButton { background-color: %1; }").arg(ToColor(*rgb).name()));
}

// The Led value indexes both the picture table and the colour table, so its order must match
// theirs. When a picture file fails to load, a 16×16 circle in the matching colour is drawn
// instead.
QPixmap MainWindow::LedPicture(Led led) const {
  static const char* const pictures[] = {"pics/led-off.gif", "pics/led-g-on.gif", "pics/led-r-on.gif",
                                         "pics/led-o-on.gif"};
  const auto i = static_cast<std::size_t>(led);
  QPixmap p(QString::fromStdString(files().apppath + pictures[i]));
  if (!p.isNull()) return p;
  // Without the picture files the LED is drawn, so the state stays visible.
  static const QColor colours[] = {QColor(0x60, 0x60, 0x60), QColor(0x00, 0xD0, 0x00), QColor(0xE0, 0x00, 0x00),
                                   QColor(0xFF, 0x90, 0x00)};
  QPixmap d(16, 16);
  d.fill(Qt::transparent);
  QPainter g(&d);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(colours[i]);
  g.setPen(QColor(0x30, 0x30, 0x30));
  g.drawEllipse(1, 1, 13, 13);
  return d;
}

// The path file is used only when its parsed line is non-empty and names an existing folder; a
// trailing slash is then added, so "/data/curves" becomes "/data/curves/". In every other case the
// default folder is used.
std::string MainWindow::DataFolder() {
  const std::string fallback = env_.defaultDataFolder;
  if (platform::FileExists(files().pathfile)) {
    if (auto text = platform::ReadFile(files().pathfile)) {
      std::string line = DataPath_Parse(*text);
      if (!line.empty() && platform::FolderExists(line)) {
        if (line.back() != '/') line += '/';
        return line;
      }
    }
  }
  // The default data folder is created on first use; where that fails the
  // monitor lines are lost, never the program.
  QDir().mkpath(QString::fromStdString(fallback));
  return fallback;
}

// ---------------------------------------------------------------- start-up

bool MainWindow::Form_Load() {
  if (env_.screensaver != nullptr) env_.screensaver->Off();
  // Defaults are set before the configuration file is read, so Config_Read works on top of them.
  config_.Defaults();

  ProgramFiles& f = files();
  config_.SetPath(f.apppath + "Quirel.sav");
  f.monfile = f.apppath + "QUIREL#.MON";
  f.pathfile = f.apppath + "Fpath.sav";
  f.datpath = DataFolder();
  // The second monitor file is named after the first character of the long time text; a text
  // starting with "0" gives QUIREL0.MON.
  f.monfile2 = f.datpath + "QUIREL" + LongTime().substr(0, 1) + ".MON";

  // Shows a critical box and restores the screensaver. It also sets exited_, so the window's close
  // event is accepted without any question. It returns false for Form_Load to pass on.
  auto fatal = [this](const std::string& title, const std::string& text) {
    MessageBox(text, title, mb::OkOnly | mb::Critical);
    if (env_.screensaver != nullptr) env_.screensaver->On();
    exited_ = true;
    return false;
  };
  const std::string aborted = "\r\n" + files().apptitle + " will be aborted.";
  // The monitor file names the real reason behind either message.
  if (platform::FileExists(config_.path())) {
    if (!config_.Config_Read(config_.path())) {
      Mon("## Error in configuration file: " + config_.last_error());
      return fatal("Critical error",
                   config_.path() + "\r\n\r\nError in configuration file!\r\n" + config_.last_error() + aborted);
    }
  } else if (const std::string other = platform::NotAFile(config_.path()); !other.empty()) {
    // There, but no file (a folder, a named pipe): not "missing".
    Mon("## " + config_.path() + " is " + other + ", not a file");
    return fatal("Critical error", config_.path() + "\r\n\r\nThe configuration file is " + other + ", not a file!" + aborted);
  } else {
    Mon("## Missing File " + config_.path());
    return fatal("Critical error", config_.path() + "\r\n\r\nMissing configuration file!" + aborted);
  }
  // The program folder holds the configuration, the monitor file and the
  // traffic log: a folder that takes no files would lose them all.
  if (!env_.folderWritable(files().apppath))
    return fatal("Critical error", files().apppath + "\r\n\r\nThe program folder is not writable!" + aborted);

  // The exit check box is shown only when exitenb is exactly 1.
  chkExit->setVisible(s_.settings.exitenb == 1);
  if (log_.enabled()) {
    log_.Open(files().apppath + "Quirel.log");
    log_.Line(std::string(42, 'o'));
    log_.Line(files().apptitle + " START " + DateText() + "   " + LongTime());
    log_.Line("");
  }
  // This only posts a plan, which runs after Form_Load returns; the monitor header below is
  // written first.
  TellRunLeftBehind();
  Mon("");
  Mon(std::string(20, '*'));
  Mon(DateText() + "  " + LongTime());
  Mon(std::string(20, '*'));
  TellRecordsNotWritten();
  PrepareGrid();
  InitValues();
  parts().AutoLimits();
  parts().ShowCurve();
  FocusPicture();
  return true;
}

// TakeFileFailures hands over the failures collected so far, so each failure is reported at most
// once.
void MainWindow::TellRecordsNotWritten() {
  // A full program folder takes the files' names but none of their lines:
  // the operator hears of it at start-up, not on the error output alone.
  if (link_ == nullptr) return;
  const std::vector<std::string> failures = link_->TakeFileFailures();
  if (failures.empty()) return;
  std::string text = "THE PROGRAM'S RECORDS CANNOT BE WRITTEN:\r\n";
  for (const std::string& f : failures) text += "\r\n" + f;
  text += "\r\n\r\nTHE MONITOR FILE AND THE TRAFFIC LOG MISS WHAT HAPPENS UNTIL THEIR FOLDER TAKES DATA AGAIN; "
          "CHANGED SETTINGS AND CALIBRATIONS MAY NOT BE SAVED EITHER.";
  MessageBox(text, "Monitor file and traffic log", mb::OkOnly | mb::Exclamation);
}

void MainWindow::TellRunLeftBehind() {
  const std::string path = RunRecord_Path(files().apppath);
  const std::string other = platform::NotAFile(path);
  // Returns only when the path holds no file and nothing else either; a folder at that path still
  // leads to the box.
  if (other.empty() && !platform::FileExists(path)) return;
  // The switch-off is an instrument action like any other: a plan, and the
  // box follows once its exchange is over.
  exec().Post("SwitchOffLeftBehind", [this, path, other] { SwitchOffLeftBehind(path, other); },
              Executor::Hold::Exclusive);
}

// The record is read only when it is at most 65536 bytes. Either the parser or the fallback below
// fills in why. For example, a 70000-byte record gives "the file is too large", while a small file
// that cannot be read gives "the file cannot be read".
void MainWindow::SwitchOffLeftBehind(const std::string& path, const std::string& other) {
  const std::string title = "Unfinished measurement";
  std::string why;
  std::optional<RunRecord> rec;
  if (!other.empty()) {
    why = "the record is " + other + ", not a file";
  } else {
    const QFileInfo info(QString::fromStdString(path));
    const auto text = info.size() <= 65536 ? platform::ReadFile(path) : std::nullopt;
    rec = text ? RunRecord_Parse(*text, &why) : std::nullopt;
    if (!text && why.empty()) why = info.size() > 65536 ? "the file is too large" : "the file cannot be read";
  }

  // At once, before INITIALIZE and whatever the operator answers: through
  // the port the record names (the configured one for a record without).
  const int com = rec && rec->port > 0 ? rec->port : s_.comport;
  std::string offWhy;
  const bool off = link_ != nullptr && link_->SwitchOffThrough(com, &offWhy);
  const std::string device = link_ != nullptr ? link_->port().DeviceName(com) : std::string();
  const std::string offLine = off ? "-> Unfinished run: heating switched off at start-up through " + device + "  " + LongTime()
                                  : "## Unfinished run: the heating could not be switched off at start-up through " +
                                        device + " (" + offWhy + ")  " + LongTime();
  Mon(offLine);
  Mon2(offLine);
  if (off) {
    std::string removeWhy;
    // The record is removed only after a confirmed switch-off. If the switch-off fails, the record
    // stays and is found again at the next start, and the heat warning is shown instead.
    if (!RunRecord_Remove(files().apppath, &removeWhy)) Mon("## Run record not removed: " + removeWhy + "  " + LongTime());
  } else {
    ShowHeatWarning();
  }

  std::string heating;
  if (rec && !rec->guardOff.empty()) {
    heating = "THE HEATING GUARD SWITCHED THE HEATING OFF WHEN THE PROGRAM ENDED (" + rec->guardOff + ").";
    heating += off ? "\r\nTHE UNIT CONFIRMED THE SWITCH-OFF NOW." : "\r\nTHE UNIT DID NOT ANSWER NOW: " + offWhy + ".";
  } else if (off) {
    heating = "THE HEATING WAS SWITCHED OFF NOW (THE UNIT ACKNOWLEDGED H000).";
  } else {
    heating = "THE HEATING MAY STILL BE ON: IT COULD NOT BE SWITCHED OFF NOW (" + offWhy +
              ").\r\nINITIALIZE SWITCHES IT OFF BEFORE ANYTHING ELSE.";
  }

  if (!rec) {
    const std::string line = "## Unfinished run: its record " + path + " cannot be used (" + why + ")  " + LongTime();
    Mon(line);
    Mon2(line);
    MessageBox(Upper(files().apptitle) + " STOPPED DURING A MEASUREMENT, BUT ITS RECORD CANNOT BE READ:\r\n" + why +
                   "\r\n\r\n" + heating,
               title, mb::OkOnly | mb::Exclamation);
    return;
  }
  const std::string unit = rec->unit->upper();
  const std::string lastHeat = Bridge::HeatCommand(static_cast<float>(rec->lastHeat));
  // A run recorded as idle has no curve to offer, so only the box is shown.
  if (rec->idle()) {
    const std::string line = "## Program ended while the " + rec->unit->word() +
                             " was heating between runs, last heating " + lastHeat + "  " + LongTime();
    Mon(line);
    Mon2(line);
    MessageBox(Upper(files().apptitle) + " STOPPED WHILE THE " + unit + " WAS HEATING BETWEEN MEASUREMENTS (" + lastHeat +
                   ").\r\n\r\n" + heating,
               title, mb::OkOnly | mb::Exclamation);
    return;
  }
  const CurveReadResult curve = Curve_Read(rec->dataFile);
  const std::size_t n = curve.ok ? curve.data.points.size() : 0;
  // Point counts are spelled out with singular and plural; for example, 1 gives "1 POINT" and 0
  // gives "0 POINTS".
  const std::string held = curve.ok ? std::to_string(n) + (n == 1 ? " POINT" : " POINTS")
                                    : "NOT READABLE (" + curve.error + ")";
  const std::string line = "## Unfinished run: " + rec->specimen + " started " + rec->started + ", data file " +
                           rec->dataFile + " " + (curve.ok ? std::to_string(n) + (n == 1 ? " point" : " points") : "not readable") +
                           ", last heating " + lastHeat + "  " + LongTime();
  Mon(line);
  Mon2(line);
  std::string prompt = Upper(files().apptitle) + " STOPPED DURING A MEASUREMENT.\r\n\r\nSPECIMEN: " + rec->specimen +
                       "\r\nSTARTED: " + rec->started + "\r\nUNIT: " + unit +
                       "\r\nDATA FILE: " + rec->dataFile + "\r\nTHE FILE HOLDS: " + held + "\r\n\r\n" + heating;
  // The earlier-curves window is offered only when the data file could be read.
  if (!curve.ok) {
    MessageBox(prompt, title, mb::OkOnly | mb::Exclamation);
    return;
  }
  prompt += "\r\n\r\nOPEN THE CURVE IN THE EARLIER-CURVES WINDOW?";
  if (MessageBox(prompt, title, mb::YesNo | mb::Exclamation) == mb::Yes)
    EarlierCurves_Show(this, {QString::fromStdString(rec->dataFile)});
}

void MainWindow::ShowHeatWarning() {
  lblHeatWarning->setText(QStringLiteral(
      "THE HEATING MAY STILL BE ON: the program was stopped during heating and the unit has not confirmed the "
      "switch-off. Press INITIALIZE: it switches the heating off first."));
  lblHeatWarning->setVisible(true);
  // A person's time: the label stays until the unit acknowledged a switch-off.
  heatWarningCheck_->start();
}

// Puts the window back in its look before initialisation: status labels and time cleared,
// INITIALIZE enabled, visible and bold, command colours at the button face, state 0, and a status
// bar that says not ready.
void MainWindow::InitValues() {
  config_.InitValues();
  fraCommands_Enabled(false);
  parts().TableReset();
  for (int i = 1; i <= 4; ++i) lblCurrStat[static_cast<std::size_t>(i)]->clear();
  lblTime->clear();
  cmdINIT->setEnabled(true);
  cmdINIT->setVisible(true);
  SetBold(cmdINIT, true);
  SetBack(cmdNEW, kButtonFace);
  SetBack(cmdSTART, kButtonFace);
  SetBack(cmdSave, kButtonFace);
  Commands_Set(0);
  StatusBar_Enabled(true);
  Status_Display(false);
  chkExit->setText(QString::fromStdString("Exit " + files().apptitle + " when finished"));
}

void MainWindow::Inst_Init() {
  if (env_.screensaver != nullptr) env_.screensaver->Off();
  // The window is cleared before going on-line. Form_Clear keeps a curve with unsaved points, as
  // described in its hook.
  Form_Clear();
  link_->Set_Online();
  SetBusy(true);
  cmdINIT->setEnabled(false);
  SetBold(cmdINIT, false);
  for (int i = 1; i <= 3; ++i) SetPanelEnabled(i, true);
  // If the initialisation window does not end with dlgok, nothing below runs: the clock stays off
  // and INITIALIZE stays disabled.
  if (!parts().ShowInit()) return;
  EnableClock(true);
  cmdINIT->setVisible(false);
  Stage_Set(0);
  SetBack(cmdNEW, kGreenButton);
  // The wait window opens only when time remains and the waitshow setting is on.
  if (parts().WaitRemaining() > 0 && s_.settings.waitshow) parts().ShowWait();
  if (Offline()) {
    // A link failure during the coil-drift wait switched the program
    // off-line: INITIALIZE is offered again.
    SetBusy(false);
    return;
  }
  link_->Set_Connected(true);
  stage_ = 1;
  // stage_ becomes 1 in every case, but the commands are enabled and Ready is shown only when the
  // unit is in order and there is no temperature, heater or water fault. Otherwise the panel stays
  // at state 0.
  if (s_.unitok && !s_.temperr && !s_.heatbad && !s_.waterbad) {
    Commands_Set(stage_);
    Ready(true);
  }
  parts().AutoLimits();
  parts().ShowCurve();
  SetBusy(false);
}

// ---------------------------------------------------------------- buttons

MainWindowParts& MainWindow::parts() const {
  // Throws until the parts have been set, which makes a call made too early fail loudly instead of
  // dereferencing null. exec() below works the same way.
  if (parts_ == nullptr) throw std::logic_error("the main window is used before its parts were set");
  return *parts_;
}

Executor& MainWindow::exec() const {
  if (exec_ == nullptr) throw std::logic_error("the main window is used before its executor was set");
  return *exec_;
}

void MainWindow::cmdINIT_Click() {
  // The plan checks the button again when it runs, because the state may have changed between the
  // click and the plan's turn.
  exec().Post("cmdINIT_Click", [this] {
    if (!cmdINIT->isEnabled() || cmdINIT->isHidden()) return;
    Inst_Init();
    FocusPicture();
  });
}

void MainWindow::cmdNEW_Click() {
  exec().Post("NewSpec", [this] {
    if (!cmdNEW->isEnabled()) return;
    parts().NewSpec();
    FocusPicture();
  });
}

void MainWindow::cmdSTART_Click() {
  exec().Post("Start", [this] {
    if (!cmdSTART->isEnabled()) return;
    parts().Start();
    FocusPicture();
  });
}

void MainWindow::cmdSTOP_Click() {
  // Outside a run STOP cuts the idle work short; a point in progress
  // completes. The question follows once the exchange has unwound.
  if (!parts().RunActive()) exec().Cancel();
  exec().Post(
      "Stop_Ask",
      [this] {
        if (!cmdSTOP->isEnabled()) return;
        parts().StopAsk();
        FocusPicture();
      },
      Executor::Hold::Exclusive);
}

void MainWindow::cmdSave_Click() {
  exec().Post("Spec_Save", [this] {
    if (!cmdSave->isEnabled()) return;
    parts().SpecSave();
    FocusPicture();
  });
}

void MainWindow::cmdCancel_Click() {
  exec().Post("Cancel_Curve", [this] {
    if (!cmdCancel->isEnabled()) return;
    parts().CancelCurve();
    FocusPicture();
  });
}

void MainWindow::cmdSettings_Click() {
  // These three buttons are disabled at once, before the plan runs, so a second click cannot queue
  // a second settings window.
  for (QPushButton* b : {cmdNEW, cmdSettings, cmdCalib}) {
    b->setEnabled(false);
    SetBold(b, false);
  }
  exec().Post("cmdSettings_Click", [this] {
    if (Offline()) return;
    parts().ShowSettings();
    FocusPicture();
  });
}

void MainWindow::cmdCalib_Click() {
  // The idle tick stops and the panel goes to state 0 before the window opens. Afterwards the
  // panel returns to the current stage.
  timTestLoop->stop();
  Commands_Set(0);
  exec().Post("cmdCalib_Click", [this] {
    if (Offline()) return;
    parts().ShowCalib();
    SetBusy(false);
    // A link failure inside the window switched the program off-line: the
    // idle tick must not start again on the closed port.
    if (Offline()) return;
    timTestLoop->start();
    Commands_Set(stage_);
    FocusPicture();
  });
}

// ---------------------------------------------------------------- keyboard

bool MainWindow::Form_KeyDown(int key, Qt::KeyboardModifiers mods) {
  // The keypad modifier is dropped so that keypad Enter and keypad digits count like the main
  // keys. Only the listed keys are handled; for example, Shift+N returns false and the key goes on
  // as usual.
  mods &= ~Qt::KeypadModifier;
  if (key == Qt::Key_Insert && mods == Qt::ControlModifier) {
    if (!cmdINIT->isEnabled() || cmdINIT->isHidden()) return false;
    cmdINIT_Click();
    return true;
  }
  // The space character asks to stop whatever modifier is held with it
  // (Alt+Space belongs to the window menu).
  if (key == Qt::Key_Space && !(mods & Qt::AltModifier)) {
    if (!cmdSTOP->isEnabled()) return false;
    cmdSTOP_Click();
    return true;
  }
  if (mods != Qt::NoModifier) return false;
  switch (key) {
    case Qt::Key_N:
      if (!cmdNEW->isEnabled()) return false;
      cmdNEW_Click();
      return true;
    case Qt::Key_S:
      if (!cmdSave->isEnabled()) return false;
      cmdSave_Click();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // While the plot options are shown, Enter applies the typed limits.
      if (parts().PlotOptionsEnter()) return true;
      if (!default_) return false;
      // default_ is whatever the last Commands_Set chose. The button itself may be disabled since
      // then, so it is checked before the click.
      QPushButton* b = button(*default_);
      if (!b->isEnabled()) return false;
      b->click();
      return true;
    }
    default:
      return false;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // Only key presses for widgets in this window, with no modal window open, are considered.
  // Returning true swallows the event.
  if (w == nullptr || w->window() != this || QApplication::activeModalWidget() != nullptr) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // Typing into a text box of the window (the plot limits) is text, not a
  // command.
  const bool textInput = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                         qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
  // Enter goes to the plot options even from inside their text boxes. Text boxes receive every
  // other key except Insert, so Ctrl+Insert still reaches INITIALIZE.
  if (enter && k->modifiers() == Qt::NoModifier && parts().PlotOptionsEnter()) return true;
  if (textInput && k->key() != Qt::Key_Insert) return false;
  return Form_KeyDown(k->key(), k->modifiers());
}

// ---------------------------------------------------------------- exit

void MainWindow::closeEvent(QCloseEvent* e) {
  // Once the exit sequence has run, the close is accepted; the plan below relies on this when it
  // calls close() a second time.
  if (exited_) {
    e->accept();
    return;
  }
  // The close is only a request here; the question and the exit sequence
  // follow once no exchange waits below this event.
  e->ignore();
  // A spontaneous close, from the window's own controls, leads to the questions below. A close
  // from code asks nothing beyond the running-measurement check.
  const int mode = e->spontaneous() ? kFromControlBox : kFromCode;
  exec().Post(
      "Form_QueryUnload",
      [this, mode] {
        if (exited_ || Form_QueryUnload(mode)) return;
        close();
        QCoreApplication::quit();
      },
      Executor::Hold::Exclusive);
}

void MainWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Minimised, the window paints nothing (a run goes on adding points);
  // restored, it is painted whole, as the run stands then.
  if (e->type() == QEvent::WindowStateChange && updatesEnabled() == isMinimized()) setUpdatesEnabled(!isMinimized());
}

// Without an executor, the window never counts as suspended.
bool MainWindow::Suspended() const { return exec_ != nullptr && exec_->Suspended(); }

void MainWindow::RequestSignalExit(const std::function<void()>& endRun) {
  // A logout or shutdown follows its signal with a kill within seconds: the
  // exchange in progress (an idle one, the cool-down, a point) is cut short
  // so that the heating goes off at once, and a box waiting for an answer
  // (the end report) is closed as the program's own close would.
  endingBySignal_ = true;
  exec().Cancel();
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(QDialog::Rejected);
  exec().Post(
      "signal exit",
      [this, endRun] {
        if (exited_) return;
        // endRun is called only while a run is active. The query then runs in code mode and asks
        // no question.
        if (parts().RunActive() && endRun) endRun();
        if (Form_QueryUnload(kFromCode)) return;
        close();
        QCoreApplication::quit();
      },
      Executor::Hold::Exclusive);
}

// Returns true to keep the program running and false once it has ended. exiting_ marks an exit
// sequence already in progress and refuses to start a second one. A running measurement always
// refuses, with a box that closes itself after 5 seconds.
bool MainWindow::Form_QueryUnload(int unloadMode) {
  if (exited_) return false;
  if (exiting_) return true;
  const std::string title = files().apptitle;
  if (parts().RunActive()) {
    MsgBoxRequest r;
    r.prompt = Upper(title) + " CANNOT BE TERMINATED WHEN MEASUREMENT IS RUNNING!\r\n\r\nSTOP THE MEASUREMENT FIRST.";
    r.style = mb::Exclamation;
    r.title = "Exit " + title;
    r.timeoutSec = 5;
    r.newCaptions = r.oldCaptions = "OK";
    Ask(r);
    return true;
  }
  // With unsaved points, only an explicit Yes goes on to exit. In the plain confirmation below,
  // only an explicit No keeps the program, so any other answer of that 5-second box still exits.
  if (unloadMode == kFromControlBox && parts().Unsaved()) {
    MsgBoxRequest r;
    r.prompt = "THE MEASURED CURVE IS NOT SAVED IN ITS DATA FILE.\r\n\r\nEXIT AND DROP ITS POINTS?";
    r.style = mb::YesNo | mb::Exclamation | mb::DefaultButton2;
    r.title = "Exiting " + title;
    r.newCaptions = r.oldCaptions = "&Yes,&No";
    if (Ask(r) != mb::Yes) return true;
  } else if (unloadMode == kFromControlBox) {
    MsgBoxRequest r;
    r.prompt = "DO YOU REALLY WANT TO EXIT " + Upper(title) + "?";
    r.style = mb::YesNo | mb::Question | mb::DefaultButton2;
    r.title = "Exiting " + title;
    r.timeoutSec = 5;
    r.newCaptions = r.oldCaptions = "&Yes,&No";
    if (Ask(r) == mb::No) return true;
  }
  ExitSequence(false);
  return false;
}

void MainWindow::ExitSequence(bool orderlyAbort) {
  exiting_ = true;
  // The traffic log gets its end lines and is closed first, before anything is sent to the
  // instrument.
  if (log_.enabled() && log_.IsOpen()) {
    log_.Line(files().apptitle + " END " + DateText() + "   " + LongTime());
    log_.Line(std::string(37, 'x'));
    log_.Line("");
    log_.Close();
  }
  Commands_Set(0);
  timTestLoop->stop();
  timTime->stop();
  if (link_ != nullptr && link_->connected()) {
    // The unit is deactivated whatever cancelled the plans before: the
    // instrument half of the exit runs under a token nothing cancels, or the
    // temperature unit could stay switched on.
    try {
      link_->Uncancellable([&] {
        Bridge& bridge = exec().bridge();
        // Off-line nothing more is sent; the record of the end is still kept.
        if (!Offline()) {
          // A cryostat kept warm while idle still has heating on.
          if (s_.heatpow != 0) Heat_Off(*link_);
          // Deactivation happens only while on-line; the end of the run is still recorded in the
          // monitor file either way.
          bridge.DeactivateUnit();
        }
        Mon("Aborted by Sumer Cmd |  " + LongTime());
        Mon("");
        // An orderly abort skips the bridge state, the return to frequency 1 and the QUIT lines.
        if (!Offline() && !orderlyAbort) {
          Mon(bridge.State().text);
          link_->Wait_Time(0.1f);
          if (s_.ifreq > 1) {
            parts().SetFreq(1);
          }
          Mon("QUIT  " + LongTime());
          Mon("");
          Mon2("QUIT  " + LongTime());
        }
      });
    } catch (const LinkError& e) {
      // The link failed while the program ends: record it and end in order.
      Mon("## Exit: Err.NUMBER=" + std::to_string(e.number()) + " " + link_->last().restext + "  " + LongTime());
      Mon("");
    }
    // The port is closed and the link marked disconnected even after a LinkError above.
    link_->Port_Close();
    link_->Set_Connected(false);
  }
  parts().UnloadDialogs();
  if (notice_) notice_->close();
  if (env_.screensaver != nullptr) env_.screensaver->On();
  log_.Close();
  SetBusy(false);
  // From here on, closeEvent accepts the close and Form_QueryUnload returns false.
  exited_ = true;
  exiting_ = false;
}

void MainWindow::Form_Terminate() {
  if (env_.screensaver != nullptr) env_.screensaver->On();
}

void MainWindow::ExitProgram() {
  exec().Post(
      "ExitProgram",
      [this] {
        // In code mode the only question possible is the running-measurement refusal.
        if (exited_ || Form_QueryUnload(kFromCode)) return;
        close();
        QCoreApplication::quit();
      },
      Executor::Hold::Exclusive);
}

void MainWindow::AbortProgram() {
  exec().Post(
      "AbortProgram",
      [this] {
        // Runs the orderly-abort form of the exit sequence, unless the program has already exited,
        // then ends the process with code 1.
        if (!exited_) ExitSequence(true);
        hide();
        env_.terminate(1);
      },
      Executor::Hold::Exclusive);
}

void MainWindow::DisableStop() {
  cmdSTOP->setEnabled(false);
  SetBold(cmdSTOP, false);
}

void MainWindow::StopAsked() { parts().AskStop(); }

// ---------------------------------------------------------------- panel

void MainWindow::Stage_Set(int stage) {
  stage_ = stage;
  Commands_Set(stage_);
}

void MainWindow::Commands_Set(int state) {
  // A state without a row leaves the whole panel as it is. Bold always follows enabled.
  const auto row = Commands_Row(state);
  if (!row) return;
  for (int i = 0; i < kCmdCount; ++i) {
    const ButtonState& b = row->buttons[static_cast<std::size_t>(i)];
    QPushButton* w = buttons_[static_cast<std::size_t>(i)];
    w->setEnabled(b.enabled);
    SetBold(w, b.enabled);
    SetBack(w, b.back);
  }
  if (row->changeExit) {
    chkExit->setEnabled(row->exitEnabled);
    if (row->exitUncheck) chkExit->setChecked(false);
  }
  // Each button's default flag is set from default_, so at most one button is the default and none
  // is when the row has no default.
  default_ = row->defaultButton;
  for (int i = 0; i < kCmdCount; ++i)
    buttons_[static_cast<std::size_t>(i)]->setDefault(default_ && static_cast<int>(*default_) == i);
}

void MainWindow::fraCommands_Enabled(bool flag) {
  for (QPushButton* b : {cmdINIT, cmdNEW, cmdSTART, cmdSTOP, cmdSave, cmdCancel}) b->setEnabled(flag);
}

void MainWindow::StatusBar_Enabled(bool flag) {
  for (int i = 1; i <= 10; ++i) SetPanelEnabled(i, flag);
}

void MainWindow::Ready(bool flag) {
  const ReadyContent r = Ready_Content(s_, flag);
  SetLed(r.led);
  SetPanelText(2, r.text);
  // The response panel is cleared whenever readiness is shown.
  SetPanelText(3, "");
}

void MainWindow::Status_Display(bool flag) {
  // While a run is in progress the bar shows the settings it follows.
  const std::optional<RunSettings> run = parts_ ? parts_->RunSettingsInForce() : std::nullopt;
  const StatusBarContent c = Status_Content(s_, run ? *run : RunSettings_From(s_), flag);
  SetLed(c.led);
  for (int i = 2; i <= 10; ++i) {
    SetPanelText(i, c.panels[static_cast<std::size_t>(i)].text);
    SetPanelToolTip(i, c.panels[static_cast<std::size_t>(i)].tip);
  }
}

void MainWindow::SetStatusColor(unsigned rgb) {
  // Keeps only the low 24 bits; for example, 0x01FF0000 becomes 0xFF0000.
  statusColor_ = rgb & 0xFFFFFFu;
  QPalette p = StatusBar1->palette();
  p.setColor(QPalette::Window, ToColor(statusColor_));
  StatusBar1->setPalette(p);
}

void MainWindow::Form_Clear() { parts().FormClear(); }

void MainWindow::EnableTestLoop(bool on) {
  if (on)
    timTestLoop->start();
  else
    timTestLoop->stop();
}

void MainWindow::EnableClock(bool on) {
  if (on)
    timTime->start();
  else
    timTime->stop();
}

void MainWindow::SetCurrStat(int index, const std::string& text, long foreRgb, long backRgb) {
  // Only labels 1..4 exist. A negative colour leaves that colour as it was; the blink hooks pass
  // -1 for the text colour to change only the background.
  if (index < 1 || index > 4) return;
  QLabel* l = lblCurrStat[static_cast<std::size_t>(index)];
  l->setText(QString::fromStdString(text));
  QPalette p = l->palette();
  if (foreRgb >= 0) p.setColor(QPalette::WindowText, ToColor(static_cast<unsigned>(foreRgb)));
  if (backRgb >= 0) p.setColor(QPalette::Window, ToColor(static_cast<unsigned>(backRgb)));
  l->setPalette(p);
}

// ---------------------------------------------------------------- status bar

void MainWindow::SetPanelText(int panel, const std::string& text) {
  // Panel 1 is the LED, so only panels 2..10 take text. The text is stored here and shown later in
  // a single queued call, so many updates within one event cost one repaint.
  if (panel < 2 || panel > 10) return;
  panelWords_[static_cast<std::size_t>(panel)] = QString::fromStdString(text);
  ShowPanelsLater();
}

void MainWindow::ShowPanelsLater() {
  // panelsPosted_ keeps at most one ShowPanels call in the queue at a time.
  if (panelsPosted_) return;
  panelsPosted_ = true;
  QMetaObject::invokeMethod(this, [this] { ShowPanels(); }, Qt::QueuedConnection);
}

void MainWindow::ShowPanels() {
  // The flag is cleared first, so a panel set while this call runs queues a new one. Labels are
  // touched only when their text differs, and the LED picture is reloaded only when the LED
  // changed.
  panelsPosted_ = false;
  for (std::size_t i = 2; i <= 10; ++i)
    if (panels_[i]->text() != panelWords_[i]) panels_[i]->setText(panelWords_[i]);
  if (shownLed_ != led_) {
    shownLed_ = led_;
    panels_[1]->setPixmap(LedPicture(led_));
  }
}

void MainWindow::SetPanelToolTip(int panel, const std::string& tip) {
  if (panel < 1 || panel > 10) return;
  tips_[static_cast<std::size_t>(panel)] = tip;
  // Tool tips are applied at once and are not batched like the texts.
  panels_[static_cast<std::size_t>(panel)]->setToolTip(QString::fromStdString(tip));
}

void MainWindow::SetPanelEnabled(int panel, bool enabled) {
  if (panel < 1 || panel > 10) return;
  panels_[static_cast<std::size_t>(panel)]->setEnabled(enabled);
}

void MainWindow::SetLed(Led led) {
  led_ = led;
  ShowPanelsLater();
}

std::string MainWindow::panelText(int panel) const {
  if (panel < 2 || panel > 10) return "";
  // Returns the stored text, which may not yet be on screen.
  return panelWords_[static_cast<std::size_t>(panel)].toStdString();
}

std::string MainWindow::panelTip(int panel) const {
  if (panel < 1 || panel > 10) return "";
  return tips_[static_cast<std::size_t>(panel)];
}

bool MainWindow::panelEnabled(int panel) const {
  if (panel < 1 || panel > 10) return false;
  return panels_[static_cast<std::size_t>(panel)]->isEnabled();
}

// ---------------------------------------------------------------- off-line

void MainWindow::OfflineReset() {
  // Closes the dialogs and any notice and stops both timers before InitValues rebuilds the
  // not-initialised panel. INITIALIZE is then offered again and the status bar takes the mode
  // colour.
  stage_ = 0;
  parts().UnloadDialogs();
  if (notice_) notice_->close();
  Commands_Set(0);
  timTestLoop->stop();
  timTime->stop();
  InitValues();
  setEnabled(true);
  SetBusy(false);
  cmdINIT->setVisible(true);
  cmdINIT->setEnabled(true);
  SetBold(cmdINIT, true);
  SetStatusColor(modecolor_);
}

}  // namespace quirel
