// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets: files as the program writes
// them (its curve-file layout, configuration records, run record) and the
// answers of the simulator to what the program sends (the replies of
// INITIALIZE and a point, the bulk stream). Run once by hand after a change
// of a format; the files are committed:
//
//   cmake --build build --target fuzz_make_seeds
//   build/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus
//
// Only files named seed-* are written; the regression cases beside them stay.
#include <QDate>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "datafile/curve_format.h"
#include "fuzz_link.h"
#include "link/bulk_decode.h"
#include "link/config.h"
#include "replies_scenario.h"
#include "run/run_record.h"
#include "sim/sim_instrument.h"

namespace fs = std::filesystem;
using namespace quirel;

namespace {

fs::path root;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  std::ofstream(dir / ("seed-" + name), std::ios::binary) << bytes;
  std::printf("%s/seed-%s  %zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

// ------------------------------------------------------------ curve files

std::string Curve(int points, bool cryostat, int normMode, int holderMode) {
  PointStore s(static_cast<std::size_t>(points) + 1);
  // Heating to the top and cooling back, with a drop of the susceptibility
  // near 580 degC (a furnace) or -150 degC (a cryostat).
  const int half = (points + 1) / 2;
  for (int i = 1; i <= points; ++i) {
    const float step = static_cast<float>(i <= half ? i : points + 1 - i);
    const float t = cryostat ? -192.0f + 6.0f * step : 25.0f + 23.0f * step;
    const float tc = cryostat ? -150.0f : 580.0f;
    PointRecord& r = s[static_cast<std::size_t>(i)];
    r[1] = t;
    r[2] = r[3] = 20.0f + 500.0f / (1.0f + std::exp((t - tc) / 8.0f));
    r[4] = -3.25f + 0.01f * t;
    r[5] = r[6] = 0.0014f * static_cast<float>(i);
    r[7] = 1.02f;
    r[8] = r[9] = 0.98f;
    r[16] = 12.5f;
    r[22] = r[25] = 6.0f * static_cast<float>(i);
  }
  std::vector<float> specpar(60, 0.0f);
  for (int i = 1; i <= 47; ++i) specpar[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i);
  specpar[51] = static_cast<float>(holderMode);
  specpar[52] = static_cast<float>(normMode);
  const std::vector<std::string> specnam = {"", holderMode == 2 ? "EMPTY" : "HOLDER1", "BASALT-7  KUH-2026"};
  CurveParams p{specpar, specnam, 1, 200};
  return Curve_Compose(s, points, p);
}

void CurveSeeds() {
  const std::string furnace = Curve(60, false, 1, 1);
  // The reader's target and the export's take the same files.
  for (const char* target : {"curve_file", "curve_export"}) {
    Put(target, "furnace-bulk", std::string(1, '\0') + furnace);
    Put(target, "cryostat-mass", std::string("\x01") + Curve(24, true, 2, 0));
    Put(target, "empty-holder", std::string(1, '\0') + Curve(5, false, 0, 2));
    // What a power cut leaves: the last record half written, zero bytes after it.
    Put(target, "cut-short",
        std::string(1, '\0') + furnace.substr(0, furnace.size() - 40) + std::string(24, '\0'));
  }
}

// ------------------------------------------------------ Quirel.sav and co.

std::string Configuration(bool calibrated, int factory) {
  const std::string day = calibrated ? " " + Date_Text(QDate(2026, 11, 20)) : "";
  const std::pair<float, std::string> recs[] = {
      {1, "COM"},           {0.1f, "ETALB"},          {calibrated ? 2.8f : 0.0f, "GB F1" + day},
      {700, "TEMPMAX"},     {40, "TEMPMIN"},          {4, "HEAT RATE"},
      {2.5f, "LINGER"},     {1, "REPEAT"},            {16, "TREF"},
      {-192, "TMINLOW"},    {0, "TMAXLOW"},           {1, "EXIT"},
      {-1, "LOG"},          {static_cast<float>(factory), "FACTORY SET"}, {7, "FURNACE"},
      {calibrated ? 0.25f : 0.0f, "GB F2" + day}, {calibrated ? 0.65f : 0.0f, "GB F3" + day}};
  std::string text;
  int n = 0;
  for (const auto& [value, name] : recs) text += Config::Record(++n, value, name);
  return text;
}

void FileSeeds() {
  Put("config_file", "calibrated", Configuration(true, 10));
  Put("config_file", "after-calib-reset", Configuration(false, 3));
  Put("data_path", "folder", "/home/lab/QXKData\r\n");
  Put("data_path", "blanks", "  /media/lab/curves \t\n/second/line\n");
  Put("port_table", "usb",
      "# Quirel.ports\nCOM1=/dev/ttyUSB0\n\nCOM17 = /dev/pts/3  # the simulator\ncom5=/dev/ttyACM0\n");
  RunRecord r{"/home/lab/QXKData/BASALT7.cur", "BASALT-7  KUH-2026", false, "2026-12-12 10:41:07", 140};
  Put("run_record", "furnace", RunRecord_Text(r));
  r.unit = &Cryostat_Unit();
  r.dataFile = "/home/lab/QXKData/BASALT7.clw";
  r.lastHeat = 0;
  Put("run_record", "cryostat", RunRecord_Text(r));
}

// ----------------------------------------------- the simulator's answers

// The simulator's answer to one command: what it sends until it has nothing
// more scheduled (a long movement or a bulk stream takes simulated minutes;
// nothing here waits for them in real time).
std::string SimAnswer(sim::Instrument& inst, double& now, const std::string& cmd) {
  inst.feed(cmd);
  std::string out;
  for (int step = 0; step < 200000; ++step) {
    now += 0.01;
    inst.advance(now);
    out += inst.takeOutput();
    if (std::isinf(inst.nextWake())) break;
  }
  return out;
}

// Runs the reply scenario against the simulator and returns the answers
// to the commands in order (empty for a command that gets none).
std::vector<std::string> SimAnswers(const sim::SimConfig& cfg, std::uint8_t flags) {
  fuzz::Harness h;
  double now = 0;
  sim::Instrument inst(cfg, now);
  std::vector<std::string> answers;
  h.port.answer = [&](const std::string& cmd) {
    answers.push_back(SimAnswer(inst, now, cmd));
    return answers.back();
  };
  fuzz::Run_Scenario(h, flags);
  return answers;
}

std::string Joined(std::uint8_t flags, const std::vector<std::string>& answers) {
  std::string out(1, static_cast<char>(flags));
  for (const std::string& a : answers) {
    if (a.find(fuzz::kAnswerEnd) != std::string::npos) {
      std::fprintf(stderr, "an answer holds the separator\n");
      std::exit(1);
    }
    out += a;
    out += fuzz::kAnswerEnd;
  }
  return out;
}

void SimSeeds() {
  sim::SimConfig furnace;
  furnace.noise = 0.2;
  Put("replies", "furnace", Joined(0, SimAnswers(furnace, 0)));
  Put("replies", "furnace-left-behind-log", Joined(3, SimAnswers(furnace, 3)));
  sim::SimConfig cryostat = furnace;
  cryostat.furnace = false;
  cryostat.variant = "FA";
  cryostat.crlf = false;
  Put("replies", "cryostat-fa-lf-updown", Joined(8, SimAnswers(cryostat, 8)));
  sim::SimConfig old = furnace;
  old.variant = "B ";
  old.factory = '0';
  old.fwYear = 2001;
  Put("replies", "old-firmware-b", Joined(4, SimAnswers(old, 4)));

  // The bulk stream: the simulator's answer to "K" after its reply line.
  for (const auto& [name, cfg, flags] :
       {std::tuple{"checksum", furnace, std::uint8_t{1}}, std::tuple{"no-checksum-f2", old, std::uint8_t{2}}}) {
    double now = 0;
    sim::Instrument inst(cfg, now);
    std::string stream;
    for (const std::string cmd : {"^", "z", "K"}) stream = SimAnswer(inst, now, cmd);
    // The target puts its own "** BULK" line in front.
    if (stream.rfind("** BULK", 0) != 0 || stream.find('\n') == std::string::npos) {
      std::fprintf(stderr, "the simulator's answer to K: %s\n", stream.substr(0, 40).c_str());
      std::exit(1);
    }
    Put("bulk_stream", name, std::string(1, static_cast<char>(flags)) + stream.substr(stream.find('\n') + 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  root = argv[1];
  CurveSeeds();
  FileSeeds();
  SimSeeds();
  return 0;
}
