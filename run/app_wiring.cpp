/*
 * Builds the program's parts and plugs them into the main window's hook slots, so that buttons,
 * timers and dialogs reach the run engine, the supervision, the new-specimen procedure and the
 * curve display through std::function callbacks. Almost every callback captures the window, the
 * context, the shared state or the Parts by reference, so the Parts that Wire returns must outlive
 * every hook that can still fire. The plot never reads the shared state itself: each hook that
 * touches it calls sync first, which copies the current curve and settings into the plot's inputs.
 * Guarded is the common error wrapper for a main procedure.
 */
#include "run/app_wiring.h"

#include <QCheckBox>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "dialogs/spectype_window.h"
#include "display/earlier_curves.h"
#include "link/calib_check.h"
#include "link/field_freq.h"
#include "platform/sound.h"

namespace quirel {

// Runs f once. A LinkError is logged with its own number and handed to Comm_Error; any other
// std::exception is logged and reported with the fixed number 5 and the place name. Only these two
// kinds are caught; anything else leaves this function.
void Guarded(AppContext& ctx, const char* where, const std::function<void()>& f) {
  try {
    f();
  } catch (const LinkError& e) {
    ctx.link.LogLine(std::string("Error in ") + where + ": Err.NUMBER=" + std::to_string(e.number()));
    ctx.link.Comm_Error(e);
  } catch (const std::exception& e) {
    ctx.link.LogLine(std::string("Error in ") + where + ": Err.NUMBER=5");
    ctx.link.Comm_Error_Other(5, e.what(), where);
  }
}

// Temperature, susceptibility and time come from slots 1, 2 and 22 of the stored record. The
// imaginary part and the heater and water readings come from the shared state as it is now, not as
// it was when the point was taken. ipt must index an existing record, because operator[] does no
// bounds check.
PointRow Point_Row(const SharedState& s, int ipt) {
  const PointRecord& r = s.curdat[static_cast<std::size_t>(ipt)];
  PointRow row;
  row.temp = r[1];
  row.tsus = r[2];
  row.tsusim = s.bsusim * 1000000.0f;
  row.time = r[22];
  row.heatv = s.heatv;
  row.heata = s.heata;
  row.heathm = s.heathm;
  row.heat = s.heatlvl;
  row.water = s.water;
  return row;
}

std::unique_ptr<Parts> Wire(frmQuirel& w, AppContext& ctx, unsigned modecolor) {
  // Parts sits on the heap so that its address stays fixed: the lambdas below capture p by
  // reference, and the unique_ptr is then moved out to the caller.
  auto keep = std::make_unique<Parts>(ctx);
  Parts& p = *keep;
  SharedState& s = ctx.s;
  auto& h = w.hooks();

  // Curve display.
  p.plot = new PlotView;
  p.table = new PointTable;
  p.plot->setPicsFolder(QString::fromStdString(s.apppath + "pics/"));
  w.SetPlotWidget(p.plot);
  w.SetPointTable(p.table);
  // Hands the plot a pointer to curdat, so points are read in place rather than copied. Slot 51 of
  // specpar and slot 1 of specnam fall back to 0 and an empty name when the vectors are shorter;
  // for example, a specpar of size 51 gives emptymode 0.
  auto sync = [&s, &p] {
    PlotInputs& in = p.plot->inputs();
    in.curdat = &s.curdat;
    in.npts = s.npts;
    in.cryo = s.cryo;
    in.ifreq = s.ifreq;
    in.itmax = s.itmax;
    in.curtitle = s.curtitle;
    in.emptymode = s.specpar.size() > 51 ? s.specpar[51] : 0.0f;
    in.emptyname = s.specnam.size() > 1 ? s.specnam[1] : std::string();
  };
  h.autoLimits = [&p, sync] {
    sync();
    p.plot->autoLimits();
  };
  h.showCurve = [&p, sync] {
    sync();
    p.plot->showCurve();
  };
  h.tableReset = [&p] { p.table->clear(); };
  // When the engine holds unsaved points, nothing is cleared at all: only Save is enabled and
  // panel 3 warns. Otherwise the count, title and file name are reset, curdat keeps one default
  // record rather than none, and sync runs before the plot clears so that the plot sees npts 0.
  h.formClear = [&w, &s, &p, sync] {
    // Points the data file does not hold are kept (a link failure clears
    // the window too): SAVE stays usable until they are written.
    if (p.engine.unsaved()) {
      w.cmdSave->setEnabled(true);
      w.SetPanelText(3, "## CURVE NOT SAVED - USE SAVE");
      return;
    }
    s.npts = 0;
    s.curdat.assign(1, PointRecord{});
    s.curtitle.clear();
    s.datfile.clear();
    w.setWindowTitle(QString::fromStdString(s.apptitle));
    w.lblInstruction->clear();
    w.lblInstruction->setPalette(QPalette());
    if (s.specnam.size() > 1) s.specnam[1].clear();
    if (s.specpar.size() > 51) s.specpar[51] = 0;
    sync();
    p.plot->clear();
    p.table->clear();
  };
  // Captures the hooks struct h by value, so it holds autoLimits and showCurve as they were set
  // above. A later reassignment of those two hooks would not reach plotReset.
  auto plotReset = [h] {
    if (h.autoLimits) h.autoLimits();
    if (h.showCurve) h.showCurve();
  };

  // Coil-drift wait.
  p.wait = std::make_unique<frmWait>(
      &w, std::make_unique<QtTickSource>(std::max(1, static_cast<int>(1000.0 / ctx.clock.Scale()))));
  p.wait->ringPlayer = [&s] { platform::PlayWav(s.apppath + "sounds/ringin.wav"); };
  // The same arming function is shared by the initialisation host and the settings window.
  auto armWait = [&p](float seconds) { p.wait->Arm(seconds); };
  h.waitRemaining = [&p] { return p.wait->waitsec(); };
  h.showWait = [&p] { p.wait->ShowModal(); };

  // Supervision and the run.
  p.sup.hooks().Beep = [] { platform::Beep(1500, 825); };
  p.sup.hooks().DisableNew = [&w] { w.cmdNEW->setEnabled(false); };
  p.sup.hooks().Idle_Reset = [&p] { p.engine.Idle_Reset(); };
  p.sup.hooks().Cryo_Prompt = [&p] { p.engine.Cryo_Prompt(); };
  // settings is a QPointer, so it turns null once the WA_DeleteOnClose window is destroyed; the
  // isNull check keeps the hook away from a deleted widget.
  p.sup.hooks().SettingsShown = [&p] { return !p.settings.isNull() && p.settings->isVisible(); };
  auto& e = p.engine.hooks();
  e.Beep = [](int hz, int ms) { platform::Beep(hz, ms); };
  e.PlayRing = [&s] { platform::PlayWav(s.apppath + "sounds/ringin.wav"); };
  e.UnloadSettings = [&p] {
    if (p.settings) p.settings->CloseByProgram();
  };
  e.ExitChecked = [&w] { return w.chkExit->isChecked(); };
  e.EnableExitCheck = [&w](bool on) { w.chkExit->setEnabled(on); };
  // At the end of a run, Settings and STOP are disabled and unbolded, and the exit check box is
  // disabled as well.
  e.FinishButtons = [&w] {
    for (QPushButton* b : {w.cmdSettings, w.cmdSTOP}) {
      b->setEnabled(false);
      QFont f = b->font();
      f.setBold(false);
      b->setFont(f);
    }
    w.chkExit->setEnabled(false);
  };
  e.BusyCursor = [&w](bool busy) { w.SetBusy(busy); };
  // sync runs first so that the plot sees the new npts and curdat before it draws point ipt. The
  // table row then takes the current heater and water readings.
  e.PlotPoint = [&s, &p, sync](int ipt) {
    sync();
    p.plot->addPoint(ipt);
    p.table->setRow(ipt, Point_Row(s, ipt));
  };
  e.PlotReset = plotReset;
  e.SetCaption = [&w](const std::string& t) { w.setWindowTitle(QString::fromStdString(t)); };
  e.AskCustom = [&w](const std::string& text, int style, const std::string& title, int timeout,
                     const std::string& captions) {
    MsgBoxRequest r;
    r.prompt = text;
    r.style = style;
    r.title = title;
    r.timeoutSec = timeout;
    r.newCaptions = r.oldCaptions = captions;
    return w.Ask(r);
  };
  // Splits each 0xRRGGBB value into its channels; for example, 0x80FF80 becomes (128, 255, 128).
  e.SetInstruction = [&w](const std::string& text, unsigned fore, unsigned back) {
    QPalette pal = w.lblInstruction->palette();
    pal.setColor(QPalette::WindowText, QColor((fore >> 16) & 0xFF, (fore >> 8) & 0xFF, fore & 0xFF));
    pal.setColor(QPalette::Window, QColor((back >> 16) & 0xFF, (back >> 8) & 0xFF, back & 0xFF));
    w.lblInstruction->setPalette(pal);
    w.lblInstruction->setText(QString::fromStdString(text));
  };
  e.SetTimeLabel = [&w](const std::string& t) { w.lblTime->setText(QString::fromStdString(t)); };
  e.BlinkTempLabel = [&w](unsigned back) { w.SetCurrStat(1, w.lblCurrStat[1]->text().toStdString(), -1, back); };
  e.BlinkWaterLabel = [&w](unsigned back) { w.SetCurrStat(4, w.lblCurrStat[4]->text().toStdString(), -1, back); };
  e.SetPanel = [&w](int panel, const std::string& t) { w.SetPanelText(panel, t); };
  e.EndProgram = [&w] { w.ExitProgram(); };
  e.DataFileTrouble = [&w](const std::string& text) { w.Notice("Data file", text); };
  // Tells the operator about the failure, then opens a save dialog that starts at the failed path.
  // A cancelled dialog returns an empty string.
  e.AskSaveAs = [&w](const std::string& failed) {
    w.MessageBox(failed + "\r\n\r\nThe data file cannot be written.\r\nChoose another file for the curve.",
                 "Save", mb::OkOnly | mb::Exclamation);
    return QFileDialog::getSaveFileName(&w, QStringLiteral("Save curve"), QString::fromStdString(failed),
                                        QStringLiteral("Data files (*.cur *.clw)"))
        .toStdString();
  };

  h.testLoopTick = [&w, &p] {
    p.engine.Tick();
    w.Unwound();
  };
  // The link calls the window's Unwound through this callback, the same call testLoopTick makes
  // after each engine tick.
  ctx.link.SetUnwound([&w] { w.Unwound(); });
  h.clockTick = [&p] { p.engine.Clock_Tick(); };
  h.start = [&p] { p.engine.Start(); };
  h.stopAsk = [&p] { p.engine.Stop_Ask(); };
  h.specSave = [&p] { p.engine.Spec_Save(); };
  h.cancelCurve = [&p] { p.engine.Cancel_Curve(); };
  h.setFreq = [&ctx](int f) { SetFreq(ctx.link, f); };

  // Calibration window, also asked for by the specimen's calibration check.
  CalibHooks calibHooks;
  calibHooks.setField = [&ctx](int f) { return SetField(ctx.link, f); };
  // Opens the calibration window modally and returns dlgok as the window left it. WA_DeleteOnClose
  // destroys the window after it closes, and the QPointer in p.calib then turns null.
  auto showCalib = [&w, &ctx, &p, calibHooks] {
    auto* c = new frmCalib(ctx, calibHooks, &w);
    c->setAttribute(Qt::WA_DeleteOnClose);
    p.calib = c;
    c->exec();
    return ctx.s.dlgok;
  };
  // The window's hook has no use for the result, so the boolean is dropped here.
  h.showCalib = [showCalib] { showCalib(); };

  // New specimen.
  auto& sh = p.specimen.hooks();
  // Keeps only the filter text before the first '|'; for example, "Data (*.cur)|*.cur" becomes
  // "Data (*.cur)". Choosing an existing file raises no overwrite question.
  sh.AskFile = [&w](const std::string& filter, const std::string& folder, const std::string& title) {
    const QString f = QString::fromStdString(filter.substr(0, filter.find('|')));
    return QFileDialog::getSaveFileName(&w, QString::fromStdString(title), QString::fromStdString(folder), f, nullptr,
                                        QFileDialog::DontConfirmOverwrite)
        .toStdString();
  };
  sh.SpecType = [&w, &s] {
    SpecTypeWindow d(s, &w);
    return d.Run();
  };
  // Passes today's date and the calibration opener, so the check can show the calibration window
  // itself.
  sh.CalibCheck = [&w, &s, showCalib] { return Calib_Check(s, w, QDate::currentDate(), showCalib); };
  sh.SetCaption = e.SetCaption;
  sh.PlotReset = plotReset;
  sh.ForgetData = [&p] { p.engine.CloseData(); };
  // With unsaved points the operator is asked first, with No as the default. Only Yes drops the
  // points through CloseData; any other answer leaves everything as it was. The procedure itself
  // runs under Guarded.
  h.newSpec = [&w, &ctx, &p] {
    if (p.engine.unsaved()) {
      MsgBoxRequest r;
      r.prompt = "THE MEASURED CURVE IS NOT SAVED IN ITS DATA FILE.\r\n\r\nDROP ITS POINTS?";
      r.style = mb::YesNo | mb::Exclamation | mb::DefaultButton2;
      r.title = "New specimen";
      r.newCaptions = r.oldCaptions = "&Yes,&No";
      if (w.Ask(r) != mb::Yes) return;
      p.engine.CloseData();
    }
    Guarded(ctx, "NewSpec", [&p] { p.specimen.NewSpec(); });
  };

  // Initialisation window.
  p.initHost = std::make_unique<MainInitHost>(p.sup, w, armWait);
  h.showInit = [&w, &ctx, &p] {
    auto* d = new frmInit(ctx, *p.initHost, &w);
    d->setAttribute(Qt::WA_DeleteOnClose);
    p.init = d;
    d->exec();
    return ctx.s.dlgok;
  };

  // Settings window, modeless.
  SettingsHooks settingsHooks;
  settingsHooks.setField = calibHooks.setField;
  settingsHooks.setFreq = [&ctx](int f) { SetFreq(ctx.link, f); };
  settingsHooks.armWait = armWait;
  settingsHooks.waitLeft = h.waitRemaining;
  settingsHooks.showWait = h.showWait;
  settingsHooks.autoLimits = h.autoLimits;
  settingsHooks.curveShow = h.showCurve;
  settingsHooks.busy = [&w](bool busy) { w.SetBusy(busy); };
  settingsHooks.modecolor = modecolor;
  // Any settings window still open is closed first, so at most one exists. show() returns at once,
  // because the window is modeless.
  h.showSettings = [&w, &ctx, &p, settingsHooks] {
    if (p.settings) p.settings->CloseByProgram();
    auto* d = new frmSettings(ctx, settingsHooks, &w);
    d->setAttribute(Qt::WA_DeleteOnClose);
    p.settings = d;
    d->show();
  };

  // The QPointers are null for windows that have already closed, so only the ones still open are
  // closed.
  h.unloadDialogs = [&p] {
    if (p.calib) p.calib->CloseByProgram();
    if (p.init) p.init->Unload();
    if (p.settings) p.settings->CloseByProgram();
    if (p.wait) p.wait->CloseByProgram();
  };
  h.tickBusy = [&p] { return p.engine.busy(); };
  h.unsaved = [&p] { return p.engine.unsaved(); };
  // Returns true only when the plot options panel is shown; Enter then presses Rescale instead of
  // the default command button.
  h.plotOptionsEnter = [&p] {
    if (!p.plot->panelShown()) return false;
    p.plot->controls().cmdRescale->click();
    return true;
  };

  // Earlier curves from their data files (Ctrl+O), while no run is active.
  EarlierCurves_Install(&w, {[&s] { return s.running; }, {}});
  return keep;
}

}  // namespace quirel
