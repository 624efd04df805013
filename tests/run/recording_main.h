// SPDX-License-Identifier: GPL-3.0-or-later
// A main window stand-in that records what the run asks of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "link/app_context.h"

namespace quirel::testing {

// Records the calls the run makes on its main window in public fields, so a test can read them
// back afterwards. Calls whose effect no test checks do nothing. Nothing is ever cleared, so a
// fixture that reuses one instance across runs sees the calls of all of them.
class RecordingMain : public MainWindowApi {
 public:
  int stage = 0;
  int Stage() const override { return stage; }
  // Stage_Set goes through Commands_Set, so every stage change is also appended to `states`. After
  // any call, states.back() is therefore the last stage or command state set.
  void Stage_Set(int st) override {
    stage = st;
    Commands_Set(st);
  }
  void Commands_Set(int state) override { states.push_back(state); }
  void Ready(bool flag) override { readies.push_back(flag); }
  void Status_Display(bool) override {}
  void StatusBar_Enabled(bool) override {}
  void SetStatusColor(unsigned) override {}
  void Form_Clear() override { ++formClears; }
  void EnableTestLoop(bool on) override { testLoop = on; }
  void EnableClock(bool on) override { clock = on; }
  void SetCurrStat(int index, const std::string& text, long, long) override { stat[index] = text; }
  void DisableStop() override { stopDisabled = true; }
  void StopAsked() override {}

  // Both vectors are in call order.
  std::vector<int> states;
  std::vector<bool> readies;
  std::map<int, std::string> stat;
  int formClears = 0;
  bool testLoop = false;
  bool clock = false;
  bool stopDisabled = false;
};

}  // namespace quirel::testing
