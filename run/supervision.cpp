// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/supervision.h"

#include <algorithm>
#include <cstdio>

#include "link/field_freq.h"
#include "link/latest_readings.h"
#include "link/readings.h"
#include "link/temperature.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "run/link_failure.h"
#include "run/run_record.h"

namespace quirel {

namespace {

const char* const kDegC = "\u00B0C";

}  // namespace

std::optional<Reply> Supervision::Use(Reply reply) {
  // Off-line, or the plan was cancelled: what came back is not to be used.
  if (ctx_.link.offline() || ctx_.link.Cancelled()) return std::nullopt;
  return reply;
}

void Supervision::CheckTemp() {
  const SharedState& s = ctx_.s;
  const float previous = s.temp;
  float value = 888.0f;
  const auto reply = Use(ctx_.exec.bridge().ReadTemperature());
  if (!reply) return;
  float raw = Sensor_Raw(*reply).value_or(0.0f);
  if (!reply->error && raw > 200.0f && raw < 4000.0f) value = s.unit->SensorTemp(raw, s.tref);
  if (value < 888.0f) {
    long fore = -1;
    if (value < previous) fore = statcolor::kFalling;
    if (value > previous) fore = statcolor::kRising;
    main().SetCurrStat(1, Format_Dot(value, "0.0") + " " + kDegC, fore, statcolor::kGrey);
    Store_Temperature(ctx_.link, value);
    return;
  }
  host_.DisableNew();
  host_.FaultBeep();
  Store_Temperature(ctx_.link, std::nullopt);
  main().SetCurrStat(1, "TEMP. ERROR", statcolor::kError);
  if (host_.RunActive()) {
    const std::string line = "## Missing or temperature sensor error  " + ctx_.link.TimeNow();
    ctx_.link.Mon2("");
    ctx_.link.Mon2(line);
    ctx_.link.Mon(line);
  }
}

bool Supervision::SetHeat(HeatingLaw& law, int point, int seconds) {
  return SetHeat(law, RunSettings_From(ctx_.s), point, seconds);
}

bool Supervision::SetHeat(HeatingLaw& law, const RunSettings& settings, int point, int seconds) {
  const SharedState& s = ctx_.s;
  Store_HeatingValue(ctx_.link,
                     static_cast<float>(RoundHalfEven(static_cast<double>(Heat_Calc(s, settings, law, point, seconds)))));
  const auto reply = Use(ctx_.exec.bridge().SetHeating(s.heatpow));
  if (!reply) return false;
  if (reply->error) return true;
  ctx_.link.Wait_Time(0.5f);
  return false;
}

void Supervision::CheckHeat() {
  const SharedState& s = ctx_.s;
  const auto reply = Use(ctx_.exec.bridge().CheckHeating());
  if (!reply) return;
  // A reply without the values tells nothing about the heater: counted as
  // a fault, like a refusal.
  const auto heater = Heater_Reading(*reply);
  Store_Heater(ctx_.link, heater);
  if (!heater) return;
  main().SetCurrStat(2, Format_Dot(s.heatv, "0.00") + " V");
  main().SetCurrStat(3, Format_Dot(s.heata, "0.00") + " A");
}

Reply Supervision::CheckWater() {
  const SharedState& s = ctx_.s;
  const auto reply = Use(ctx_.exec.bridge().WaterFlow());
  if (!reply) return {};
  const auto flow = Water_Flow(*reply);
  Store_Water(ctx_.link, flow, reply->error);
  if (s.waterbad) {
    main().SetCurrStat(4, "BAD COOLING", statcolor::kError);
    return *reply;
  }
  const long back = s.waterlow ? -1 : statcolor::kGrey;
  main().SetCurrStat(4, Format_Dot(s.water, "0.00") + " l/min", -1, back);
  return *reply;
}

void Supervision::PanelOff() {
  main().Commands_Set(0);
  main().Ready(false);
}

void Supervision::PanelOn() {
  main().Commands_Set(main().Stage());
  main().Ready(true);
}

void Supervision::KeepIdleRecord() {
  // Heating between runs (the cryostat's warming) keeps a record too, so
  // that a restart after a kill switches it off; the run's own record
  // replaces it at START.
  if (host_.RunActive()) return;
  Link& link = ctx_.link;
  const std::string path = RunRecord_Path(ctx_.link.files().apppath);
  if (link.HeatingMayBeOn()) {
    if (platform::FileExists(path) || !platform::NotAFile(path).empty()) return;
    RunRecord record;
    record.unit = ctx_.s.unit;
    record.specimen = host_.SpecimenTitle();
    record.started = link.DateNow() + " " + link.TimeNow();
    record.lastHeat = static_cast<int>(std::clamp(ctx_.s.heatpow, 0.0f, 999.0f));
    record.port = ctx_.s.comport;
    record.device = link.port().DeviceName(ctx_.s.comport);
    std::string why;
    if (platform::WriteFileAtomic(path, RunRecord_Text(record), &why)) {
      idleRecord_ = true;
    } else if (!idleRecordTold_) {
      idleRecordTold_ = true;
      link.Mon("## Record of the idle heating not written: " + why + "  " + link.TimeNow());
    }
    return;
  }
  if (!idleRecord_) return;
  idleRecord_ = false;
  std::string why;
  if (!RunRecord_Remove(ctx_.link.files().apppath, &why)) link.Mon("## Run record not removed: " + why + "  " + link.TimeNow());
}

void Supervision::ResetIfStopped() {
  if (host_.StopAsked()) host_.Idle_Reset();
}

void Supervision::Idle_Tick() {
  const SharedState& s = ctx_.s;
  Link& link = ctx_.link;

  CheckTemp();
  if (ctx_.link.offline()) return;
  if (s.temperr) {
    PanelOff();
    // Without a temperature nothing may keep heating.
    if (s.heatpow > 0) {
      Heat_Off(link);
      if (ctx_.link.offline()) return;
    }
  }
  link.Wait_Time(0.1f);
  ResetIfStopped();

  if (s.unit->HeatsWhenIdle(s)) {
    SetHeat(idleLaw_, 0, 0);
    if (ctx_.link.offline()) return;
    KeepIdleRecord();
    link.Wait_Time(0.1f);
  } else if (s.unit->cooledBeforeRun() && !s.temperr && s.heatpow > 0 && !host_.RunActive()) {
    // The idle warming follows the cold only: warm again, the cryostat's
    // last value would otherwise stay in force for as long as nobody acts.
    Heat_Off(link);
    if (ctx_.link.offline()) return;
    KeepIdleRecord();
  }
  ResetIfStopped();

  CheckHeat();
  if (ctx_.link.offline()) return;
  if (s.heatbad) {
    PanelOff();
    if (s.heatpow > 0) {
      Heat_Off(link);
      if (ctx_.link.offline()) return;
    }
  }
  // A furnace heating while no run is active, whatever caused it (a run
  // the program did not see end, another program on the line): off, and
  // told. The cryostat's idle heating above is the program's own.
  if (!s.unit->cooledBeforeRun() && !host_.RunActive() && !s.heatbad && s.heatlvl != 0) {
    char level[8];
    std::snprintf(level, sizeof level, "H%03d", static_cast<int>(s.heatlvl));
    const std::string line =
        "## " + s.unit->title() + " heating " + level + " found with no run active: switched off  " + link.TimeNow();
    link.Mon(line);
    link.Mon2(line);
    Heat_Off(link);
    if (ctx_.link.offline()) return;
    link.Panel(3, "## " + s.unit->upper() + " WAS HEATING (" + level + ") - SWITCHED OFF");
  }
  link.Wait_Time(0.1f);
  ResetIfStopped();

  if (s.unit->cooledBeforeRun() && idleLaw_.phase == 1 && !s.temperr && !s.heatbad) {
    host_.Cryo_Prompt();
    link.Wait_Time(0.1f);
    ResetIfStopped();
  }

  if (s.unit->hasWater()) {
    CheckWater();
    if (ctx_.link.offline()) return;
    if (s.waterbad) PanelOff();
    link.Wait_Time(0.1f);
  } else {
    main().SetCurrStat(4, "", -1, statcolor::kGrey);
  }

  if (!s.temperr && !s.heatbad && !s.waterbad) {
    PanelOn();
    if (host_.SettingsShown()) main().Commands_Set(0);
  }
  ResetIfStopped();

  if (!nitrogenNoted_) {
    if (const auto note = s.unit->ReadyNote(s)) {
      const std::string line = *note + "  " + link.TimeNow();
      link.Mon2(link.DateNow() + " QUIREL " + ctx_.link.files().appver);
      link.Mon2(line);
      link.Mon(line);
      nitrogenNoted_ = true;
    }
  }
  link.clock().WaitEvents(0);
}

void MainInitHost::UnexpectedError(int number, const std::string& description, const std::string& source) {
  Comm_Error_Other(ctx_.link, number, description, source);
}

// Whatever stands in the record's place counts: a damaged or unusable record
// still means the heating may be on.
bool MainInitHost::RunLeftBehind() {
  const std::string path = RunRecord_Path(ctx_.link.files().apppath);
  return platform::FileExists(path) || !platform::NotAFile(path).empty();
}

void MainInitHost::RunLeftBehindSettled() {
  std::string why;
  if (!RunRecord_Remove(ctx_.link.files().apppath, &why))
    ctx_.link.Mon("## Run record not removed: " + why + "  " + ctx_.link.TimeNow());
}

}  // namespace quirel
