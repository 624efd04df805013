// What a run tells those who watch it: each new point with the readings
// taken for it, each change of phase and its end. The plot and the point
// table, the data folder's monitor lines and the progress line subscribe;
// none of them reads the run's state to find out.
#pragma once

#include <string>

namespace quirel {

// One point as the run stored it.
struct RunPoint {
  int index = 0;          // 1-based, as in the data file
  float temp = 0;         // degC
  float susIn = 0;        // bulk susceptibility in phase, SI
  float susOut = 0;       // ... out of phase
  int range = 0;          // the bridge's range for it
  float cycleSeconds = 0; // since the first point of its cycle (the file's time column)
  float runSeconds = 0;   // since START
  // The temperature unit's latest readings when the point was stored.
  float heatVolts = 0;
  float heatAmps = 0;
  float heatPower = 0;
  float heatLevel = 0;
  float water = 0;        // l/min
};

enum class RunPhase {
  Heating,  // furnace up to its maximum
  Holding,  // furnace lingering at the maximum
  Cooling,  // furnace down to its minimum
  Warming,  // cryostat from the nitrogen's cold up to its maximum
};

const char* RunPhase_Text(RunPhase phase);

struct RunEnd {
  std::string report;    // the end report's text ("TEMPERATURE VARIATION CURVE WAS ...")
  int points = 0;        // points measured
  int pointsOnDisk = 0;  // points the data file holds
  bool stopped = false;  // STOP ended it
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void PointAdded(const RunPoint& point) = 0;
  virtual void PhaseChanged(RunPhase phase) = 0;
  virtual void RunEnded(const RunEnd& end) = 0;
};

}  // namespace quirel
