// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_wiring.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QPushButton>

#include "display/earlier_curves.h"
#include "link/calib_check.h"
#include "link/field_freq.h"
#include "platform/sound.h"
#include "run/link_failure.h"

namespace quirel {

// Run values are scaled by 1,000,000 into the table's tsus and tsusim columns, so a susIn of
// 0.000123 shows as 123. The other fields are copied unchanged.
PointRow Point_Row(const RunPoint& p) {
  PointRow row;
  row.temp = p.temp;
  row.tsus = p.susIn * 1000000.0f;
  row.tsusim = p.susOut * 1000000.0f;
  row.time = p.cycleSeconds;
  row.heatv = p.heatVolts;
  row.heata = p.heatAmps;
  row.heathm = p.heatPower;
  row.heat = p.heatLevel;
  row.water = p.water;
  return row;
}

// Members are built in declaration order, so sup exists before engine receives it. The hooks set
// below capture this, so they stay valid only while this Parts lives.
Parts::Parts(MainWindow& w, AppContext& c, unsigned modecolor)
    : ctx(c), sup(c, *this), engine(c, sup, *this), specimen(c, *this), w_(w) {
  // Curve display.
  plot = new PlotView;
  table = new PointTable;
  plot->setPicsFolder(QString::fromStdString(c.link.files().apppath + "pics/"));
  w.SetPlotWidget(plot);
  w.SetPointTable(table);

  // Coil-drift wait.
  wait = std::make_unique<WaitWindow>(
      &w, std::make_unique<QtTickSource>(std::max(1, static_cast<int>(1000.0 / ctx.clock.Scale()))));
  wait->ringPlayer = [&link = c.link] { platform::PlayWav(link.files().apppath + "sounds/ringin.wav"); };
  auto armWait = [this](float seconds) { wait->Arm(seconds); };
  initHost = std::make_unique<MainInitHost>(ctx, sup, armWait);

  // The settings window reuses the calibration window's field hook, so both set the field the same
  // way through the bridge.
  calibHooks_.setField = [this](int f) { return SetField(ctx.exec.bridge(), f); };
  settingsHooks_.setField = calibHooks_.setField;
  settingsHooks_.setFreq = [this](int f) { return quirel::SetFreq(ctx.exec.bridge(), f); };
  settingsHooks_.armWait = armWait;
  settingsHooks_.waitLeft = [this] { return WaitRemaining(); };
  settingsHooks_.showWait = [this] { ShowWait(); };
  settingsHooks_.autoLimits = [this] { AutoLimits(); };
  settingsHooks_.curveShow = [this] { ShowCurve(); };
  settingsHooks_.busy = [&w](bool busy) { w.SetBusy(busy); };
  settingsHooks_.modecolor = modecolor;
  // While no run is going this gives no settings, and the settings window falls back to its own.
  settingsHooks_.runSettings = [this] { return RunSettingsInForce(); };
  settingsHooks_.runSettingsChanged = [this](const RunSettings& next) { engine.ChangeSettings(next); };
}

// The static store has one element because element 0 is unused, and its address stays valid for as
// long as the plot holds it. With no run the count is 0, so nothing is drawn from it.
void Plot_Inputs(const SharedState& s, const Run* run, const Specimen* specimen, PlotInputs& in) {
  // No run on screen: an empty store of the plot's own.
  static const PointStore kNoPoints(1);
  in.curdat = run ? &run->points() : &kNoPoints;
  in.npts = run ? run->ipt : 0;
  in.unit = s.unit;
  in.ifreq = s.ifreq;
  // A run in progress follows its own maximum (raised by each cycle).
  in.itmax = run && run->active ? run->settings.itmax : s.settings.itmax;
  in.curtitle = specimen ? specimen->title : std::string();
  in.emptymode = specimen ? specimen->type() : 0.0f;
  in.emptyname = specimen ? specimen->holder() : std::string();
}

// A run's own specimen copy wins over the one NEW SPECIMEN opened, so a curve on screen is always
// titled from the run that measured it.
void Parts::SyncPlot() {
  const Run* run = engine.run();
  // The run's own copy while its curve is on screen; else the one opened.
  const std::optional<Specimen>& open = specimen.current();
  const Specimen* shown = run ? &run->specimen : (open ? &*open : nullptr);
  Plot_Inputs(ctx.s, run, shown, plot->inputs());
}

void Parts::AutoLimits() {
  SyncPlot();
  plot->autoLimits();
}

void Parts::ShowCurve() {
  SyncPlot();
  plot->showCurve();
}

// Without an opened specimen, a default-built Specimen is passed, and the run takes its
// description from the window's fields.
void Parts::Start() {
  // The specimen NEW SPECIMEN opened, as long as the window still has it
  // open; a specimen the window's fields alone describe otherwise.
  const std::optional<Specimen>& open = specimen.current();
  engine.Start(open ? *open : Specimen{});
}

void Parts::TableReset() { table->clear(); }

// Unsaved points leave everything in place and only point the user to SAVE.
void Parts::FormClear() {
  // Points the data file does not hold are kept (a link failure clears the
  // window too): SAVE stays usable until they are written.
  if (engine.unsaved()) {
    w_.cmdSave->setEnabled(true);
    w_.SetPanelText(3, "## CURVE NOT SAVED - USE SAVE");
    return;
  }
  // The run is dropped before SyncPlot, so the plot's inputs are rebuilt from what remains rather
  // than from the dropped run.
  engine.DropRun();
  specimen.Forget();
  w_.setWindowTitle(QString::fromStdString(ctx.link.files().apptitle));
  w_.lblInstruction->clear();
  w_.lblInstruction->setPalette(QPalette());
  SyncPlot();
  plot->clear();
  table->clear();
}

float Parts::WaitRemaining() { return wait->waitsec(); }
void Parts::ShowWait() { wait->ShowModal(); }

void Parts::TestLoopTick() { engine.Tick(); }

void Parts::SetFreq(int freq) { quirel::SetFreq(ctx.exec.bridge(), freq); }

// exec blocks until the window closes, so the lambda's reference to the local saved is still valid
// when finished fires. The connection's context is c, so it ends when c deletes itself.
bool Parts::RunCalibration() {
  auto* c = new CalibWindow(CalibReach::Of(ctx), calibHooks_, &w_);
  c->setAttribute(Qt::WA_DeleteOnClose);
  calib = c;
  // Read as it closes: the window deletes itself after.
  bool saved = false;
  QObject::connect(c, &QDialog::finished, c, [c, &saved] { saved = c->logic().saved(); });
  c->exec();
  return saved;
}

void Parts::NewSpec() {
  // The question is asked only when points are unsaved. No is the default button, and any answer
  // but Yes leaves the run and the specimen untouched.
  if (engine.unsaved()) {
    MsgBoxRequest r;
    r.prompt = "THE MEASURED CURVE IS NOT SAVED IN ITS DATA FILE.\r\n\r\nDROP ITS POINTS?";
    r.style = mb::YesNo | mb::Exclamation | mb::DefaultButton2;
    r.title = "New specimen";
    r.newCaptions = r.oldCaptions = "&Yes,&No";
    if (w_.Ask(r) != mb::Yes) return;
    engine.DropRun();
  }
  specimen.NewSpec();
}

// The same pattern as RunCalibration: ready is read in finished, before the self-deleting dialog
// goes away.
bool Parts::ShowInit() {
  auto* d = new InitWindow(InitReach::Of(ctx), *initHost, &w_);
  d->setAttribute(Qt::WA_DeleteOnClose);
  init = d;
  bool ready = false;
  QObject::connect(d, &QDialog::finished, d, [d, &ready] { ready = d->ready(); });
  d->exec();
  return ready;
}

// Any earlier settings window is closed first, so only one is open. The QPointer becomes null once
// a closed window deletes itself.
void Parts::ShowSettings() {
  if (settings) settings->CloseByProgram();
  auto* d = new SettingsWindow(SettingsReach::Of(ctx), settingsHooks_, &w_);
  d->setAttribute(Qt::WA_DeleteOnClose);
  settings = d;
  d->show();
}

// Each QPointer is checked because a dialog may already have closed and deleted itself.
void Parts::UnloadDialogs() {
  if (calib) calib->CloseByProgram();
  if (init) init->Unload();
  if (settings) settings->CloseByProgram();
  if (wait) wait->CloseByProgram();
}

// Enter acts as the Rescale button only while the plot's panel is shown. Returning false lets the
// caller handle the key otherwise.
bool Parts::PlotOptionsEnter() {
  if (!plot->panelShown()) return false;
  plot->controls().cmdRescale->click();
  return true;
}

void Parts::Beep(int hz, int ms) { w_.env().beep(hz, ms); }
// A bell that cannot be played is only logged, never shown to the user.
void Parts::PlayRing() {
  const std::string bell = ctx.link.files().apppath + "sounds/ringin.wav";
  if (!w_.env().playWav(bell)) ctx.link.LogLine("The bell could not be played: " + bell);
}
void Parts::UnloadSettings() {
  if (settings) settings->CloseByProgram();
}
bool Parts::ExitChecked() { return w_.chkExit->isChecked(); }
void Parts::EnableExitCheck(bool on) { w_.chkExit->setEnabled(on); }
void Parts::FinishButtons() {
  for (QPushButton* b : {w_.cmdSettings, w_.cmdSTOP}) {
    b->setEnabled(false);
    QFont f = b->font();
    f.setBold(false);
    b->setFont(f);
  }
  w_.chkExit->setEnabled(false);
}
void Parts::BusyCursor(bool busy) { w_.SetBusy(busy); }
// SyncPlot comes first so the plot reads the current run's store before it draws the new point.
void Parts::PointAdded(const RunPoint& point) {
  SyncPlot();
  plot->addPoint(point.index);
  // The table reads the row from the run's store, which keeps it anyway.
  if (const Run* run = engine.run())
    table->showPoint(point.index, run->sharedPoints());
  else
    table->setRow(point.index, Point_Row(point));
}
void Parts::PlotReset() {
  AutoLimits();
  ShowCurve();
}
void Parts::SetCaption(const std::string& text) { w_.setWindowTitle(QString::fromStdString(text)); }
// Old and new captions are set to the same string.
int Parts::AskCustom(const std::string& prompt, int style, const std::string& title, int timeoutSec,
                     const std::string& captions) {
  MsgBoxRequest r;
  r.prompt = prompt;
  r.style = style;
  r.title = title;
  r.timeoutSec = timeoutSec;
  r.newCaptions = r.oldCaptions = captions;
  return w_.Ask(r);
}
// Colours are packed as 0xRRGGBB. For example, 0xFF8000 gives red 255, green 128 and blue 0.
void Parts::SetInstruction(const std::string& text, unsigned fore, unsigned back) {
  QPalette pal = w_.lblInstruction->palette();
  pal.setColor(QPalette::WindowText, QColor((fore >> 16) & 0xFF, (fore >> 8) & 0xFF, fore & 0xFF));
  pal.setColor(QPalette::Window, QColor((back >> 16) & 0xFF, (back >> 8) & 0xFF, back & 0xFF));
  w_.lblInstruction->setPalette(pal);
  w_.lblInstruction->setText(QString::fromStdString(text));
}
void Parts::SetTimeLabel(const std::string& text) { w_.lblTime->setText(QString::fromStdString(text)); }
// Status cell 1 is rewritten with the text it already shows, so only its background changes.
void Parts::BlinkTempLabel(unsigned back) {
  w_.SetCurrStat(1, w_.lblCurrStat[1]->text().toStdString(), -1, back);
}
void Parts::BlinkWaterLabel(unsigned back) {
  w_.SetCurrStat(4, w_.lblCurrStat[4]->text().toStdString(), -1, back);
}
void Parts::SetPanel(int panel, const std::string& text) { w_.SetPanelText(panel, text); }
void Parts::EndProgram() { w_.ExitProgram(); }
void Parts::DisableNew() { w_.cmdNEW->setEnabled(false); }
void Parts::DataFileTrouble(const std::string& text) { w_.Notice("Data file", text); }
std::string Parts::AskSaveAs(const std::string& failedPath) { return w_.env().askSaveAs(failedPath); }

std::string Parts::AskDataFile(const std::string& filter, const std::string& folder, const std::string& title) {
  return w_.env().askDataFile(filter, folder, title);
}
// The specimen-type window gets the unit, field and frequency currently in the shared state.
bool Parts::SpecType(Specimen& sp) {
  return w_.env().specType(SpecTypeInputs{ctx.s.unit, ctx.s.ifield, ctx.s.ifreq}, sp);
}
// calibAsked_ is passed along, so the reminder about an old calibration is answered at most once
// per session.
bool Parts::CalibCheck() {
  return Calib_Check(ctx.s, w_, QDate::currentDate(), [this] { return RunCalibration(); }, calibAsked_);
}

// Parts is heap-allocated so its address stays fixed for the lambdas, the observer registration
// and the window's reference made below.
std::unique_ptr<Parts> Wire(MainWindow& w, AppContext& ctx, unsigned modecolor) {
  auto keep = std::make_unique<Parts>(w, ctx, modecolor);
  Parts& p = *keep;

  // Earlier curves from their data files (Ctrl+O), while no run is active.
  EarlierCurves_Install(&w, {[&p] { return p.engine.running(); }, {}});

  p.engine.AddObserver(p);
  w.SetParts(p);
  return keep;
}

}  // namespace quirel
