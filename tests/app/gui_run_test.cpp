// INITIALIZE, NEW SPECIMEN, START and STOP through the main window, with its
// real timers, against the simulator in real time: a few points, then the
// heating must be off and every point in the data file.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "dialogs/spectype_window.h"
#include "link/config.h"
#include "platform/files.h"
#include "run/app_wiring.h"
#include "sim/sim_process.h"

namespace quirel {
namespace {

// Lets the program run (timers, dialogs) until done() or the real-time limit.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

std::string ConfigFile() {
  const std::string today = Date_Text(QDate::currentDate());
  const std::pair<float, std::string> recs[] = {
      {1, "COM"},        {0.1f, "ETALB"},   {2.8f, "GB F1 " + today}, {700, "TEMPMAX"},   {40, "TEMPMIN"},
      {4, "HEAT RATE"},  {0, "LINGER"},     {0, "REPEAT"},            {16, "TREF"},       {-192, "TMINLOW"},
      {0, "TMAXLOW"},    {1, "EXIT"},       {-1, "LOG"},              {10, "FACTORY SET"}, {7, "FURNACE"},
      {0.25f, "GB F2 " + today}, {0.65f, "GB F3 " + today}};
  std::string text;
  int n = 0;
  for (const auto& [value, name] : recs) text += Config::Record(++n, value, name);
  return text;
}

TEST(GuiRun, InitializeOpenStartAndStopInRealTime) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "Quirel.sav", ConfigFile(), nullptr));
  sim::SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.start({"--time-scale", "1", "--specimen", "magnetite", "--seed", "3"}, &error)) << error;

  SharedState s;
  s.apppath = folder;
  s.apptitle = "Quirel";
  s.appver = "1.0.0";
  s.waitshow = false;  // the coil-drift wait is not what this test watches
  auto clock = platform::MakeSystemClock();
  TrafficLog log;
  Config config(s);
  auto port = platform::MakeQtSerialPort(platform::PortTable::Parse("COM1=" + sim.devicePath() + "\n", nullptr));
  std::vector<MsgBoxRequest> boxes;
  MainWindowEnv env;
  env.defaultDataFolder = folder + "data/";
  env.messageBox = [&boxes](const MsgBoxRequest& r) {
    boxes.push_back(r);
    return (r.style & 7) == mb::YesNo ? mb::Yes : mb::Ok;
  };
  env.terminate = [](int) {};
  frmQuirel w(s, config, *clock, log, env);
  Link link(s, *port, *clock, w, log);
  link.SetConfig(&config);
  w.SetLink(&link);
  AppContext ctx = w.context();
  auto parts = Wire(w, ctx, 0xF0F0F0);
  ASSERT_TRUE(w.Form_Load());
  w.show();

  // INITIALIZE: the modal window runs the sequence; OK once it offers OK.
  QTimer okClicker;
  QObject::connect(&okClicker, &QTimer::timeout, [&parts] {
    if (parts->init && parts->init->finished() && parts->init->okButton()->isEnabled()) parts->init->okButton()->click();
  });
  okClicker.start(200);
  QTimer::singleShot(0, [&w] { w.cmdINIT_Click(); });
  ASSERT_TRUE(RunUntil([&s] { return s.icmd == 1 && s.connected; }, 90000)) << s.restext;
  okClicker.stop();
  EXPECT_TRUE(s.unitok);
  EXPECT_FALSE(s.cryo);

  // NEW SPECIMEN with the file dialog and the specimen type answered.
  parts->specimen.hooks().AskFile = [&folder](const std::string&, const std::string&, const std::string&) {
    QDir().mkpath(QString::fromStdString(folder + "data"));
    return folder + "data/GUI-1";
  };
  parts->specimen.hooks().SpecType = [&s] {
    SpecType_Ok(s, 1, "EF");
    return true;
  };
  w.cmdNEW_Click();
  ASSERT_EQ(s.datfile, folder + "data/GUI-1.cur");
  ASSERT_EQ(s.icmd, 2);

  // START: the one-second timer measures points.
  w.cmdSTART_Click();
  ASSERT_TRUE(RunUntil([&s] { return s.npts >= 3; }, 120000)) << s.restext;

  // STOP, answered Yes.
  parts->engine.hooks().AskCustom = [](const std::string&, int, const std::string&, int, const std::string&) {
    return mb::Yes;
  };
  w.cmdSTOP_Click();
  ASSERT_TRUE(RunUntil([&s, &parts] { return !s.running && !parts->engine.busy(); }, 60000));
  ASSERT_FALSE(s.commoff) << s.restext;
  bool aborted = false;
  for (const auto& b : boxes) aborted |= b.prompt.rfind("TEMPERATURE VARIATION CURVE WAS ABORTED.", 0) == 0;
  EXPECT_TRUE(aborted);
  EXPECT_EQ(sim.get("heat"), "H000");
  const std::string data = platform::ReadFile(s.datfile).value_or("");
  EXPECT_EQ(data.size(), static_cast<std::size_t>(s.npts + 1) * 79u);
  EXPECT_EQ(s.icmd, 1);

  QDir().mkpath(QStringLiteral("/tmp/quirel-shots"));
  w.grab().save(QStringLiteral("/tmp/quirel-shots/gui-run.png"));
}

}  // namespace
}  // namespace quirel
