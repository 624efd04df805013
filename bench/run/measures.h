// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks read of the process: CPU time (the whole process's,
// or the calling thread's) and its memory lines in /proc/self/status.
#pragma once

#include <time.h>

#include <fstream>
#include <string>

namespace quirel::bench {

// CPU seconds of the process, all threads.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of the calling thread.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A "Vm...:" line of /proc/self/status, in MB.
inline double StatusMB(const std::string& key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return -1;
}

}  // namespace quirel::bench
