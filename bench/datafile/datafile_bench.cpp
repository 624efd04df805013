// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the per-point work of a run: decoding and fitting one bulk
// stream, and storing one point in the data file.
//
// Goals: decode + fits under 0.1 ms; storing a point at most 30 us at
// every run length (100 to 100,000 points) and under 1 KB written (the
// flush measured separately); a full replacement of a 32,400-point file
// under 10 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/curve_file_writer.h"
#include "link/bulk_decode.h"
#include "link/exchange.h"
#include "link/fits.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

std::string KStream() {
  std::string s;
  auto put = [&](int v) {
    const auto u = static_cast<std::uint16_t>(v);
    s.push_back(static_cast<char>(u >> 8));
    s.push_back(static_cast<char>(u & 0xFF));
  };
  put(5);
  long sum = 0;
  const Matrix& design = Fit_ThreeDesign();
  for (int i = 1; i <= kBulkDataWords; ++i) {
    const int row = (i - 1) / 2;
    const int v = static_cast<int>(2000 * design(row, 0) + 0.5 * design(row, 1)) + (i * 7919) % 23 - 11;
    sum += v;
    put(v);
  }
  put(static_cast<int>(((sum % 65536) + 65536) % 65536));
  return s;
}

// The stream as the program receives it: Link::BulkCurve reading word by
// word from a port that holds the whole stream (no waiting for the
// instrument; the half-second pause after the last word passes in fake
// time), then the two step fits the conversion makes.
void BM_DecodeAndFitKStream(benchmark::State& state) {
  const std::string bytes = KStream();
  SharedState s;
  s.fwdate = kBulkChecksumFwdate;
  s.ifreq = 1;
  testing::FakeClock clock;
  testing::FakePort port(clock);
  testing::RecordingUi ui;
  TrafficLog log;
  Link link(s, port, clock, ui, log);
  port.Open(1);
  bool failed = false;
  for (auto _ : state) {
    state.PauseTiming();
    ui.history.clear();
    port.Deliver(bytes, 0.0);
    state.ResumeTiming();
    failed = link.BulkCurve();
    const StepFit a = Fit_Three(std::span<const float>(link.bulkStream().chana).subspan(1, kBulkSamples));
    const StepFit b = Fit_Three(std::span<const float>(link.bulkStream().chanb).subspan(1, kBulkSamples));
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  if (failed || link.bulkStream().range == 0) state.SkipWithError("the stream was not decoded");
}
BENCHMARK(BM_DecodeAndFitKStream)->Unit(benchmark::kMicrosecond);

class BenchFolder {
 public:
  BenchFolder() {
    std::string tmpl = (fs::temp_directory_path() / "quirel-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
  }
  ~BenchFolder() { fs::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

struct RunData {
  std::vector<float> specpar = std::vector<float>(53, 1.5f);
  std::vector<std::string> specnam = {"", "EMPTY.CUR", "Bench specimen"};
  PointStore curdat = PointStore(1);

  CurveParams Params() const { return CurveParams{specpar, specnam, 2, 300}; }
  void Add(int i) {
    curdat.resize(static_cast<std::size_t>(i) + 1);
    PointRecord& p = curdat[static_cast<std::size_t>(i)];
    p[1] = 20.0f + 0.021f * static_cast<float>(i);
    p[2] = p[3] = 150.0f + static_cast<float>(i % 97);
    p[22] = static_cast<float>(i);
    p[25] = static_cast<float>(i);
  }
};

// One point stored at a run of state.range(0) points, through the append
// path; range(1) = 1 flushes each append (fdatasync), 0 leaves it to the
// system. Each iteration stores a new point, so the iterations are few
// enough for the run to stay at its size.
void BM_StorePoint(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  const bool flush = state.range(1) != 0;
  BenchFolder folder;
  RunData run;
  CurveFileIo io = CurveFileIo::System();
  if (!flush) io.datasync = nullptr;
  CurveFileWriter writer(folder.File("BENCH.cur"), io);
  for (int i = 1; i <= start; ++i) run.Add(i);
  writer.Write(run.curdat, start, run.Params());
  const auto before = writer.Stats();
  int n = start;
  for (auto _ : state) {
    run.Add(++n);
    writer.Write(run.curdat, n, run.Params());
  }
  const auto after = writer.Stats();
  state.counters["bytes/point"] =
      static_cast<double>(after.bytesWritten - before.bytesWritten) / static_cast<double>(state.iterations());
  state.counters["rewrites"] = static_cast<double>(after.rewrites - before.rewrites);
}
BENCHMARK(BM_StorePoint)
    ->ArgsProduct({{100, 3600, 32400, 100000}, {0, 1}})
    ->ArgNames({"points", "flush"})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

// A full replacement of a 32,400-point file by the writer (records already
// formatted, e.g. after the file was changed behind its back).
void BM_ReplaceFile32400(benchmark::State& state) {
  BenchFolder folder;
  RunData run;
  for (int i = 1; i <= 32400; ++i) run.Add(i);
  CurveFileWriter writer(folder.File("BENCH.cur"));
  writer.Write(run.curdat, 32400, run.Params());
  for (auto _ : state) {
    writer.Invalidate();
    writer.Write(run.curdat, 32400, run.Params());
  }
  state.counters["bytes"] = static_cast<double>(writer.Stats().bytesWritten) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_ReplaceFile32400)->Unit(benchmark::kMillisecond);

// The one-shot Curve_Write: formats every record and replaces the file.
void BM_CurveWriteOneShot32400(benchmark::State& state) {
  BenchFolder folder;
  RunData run;
  for (int i = 1; i <= 32400; ++i) run.Add(i);
  const std::string path = folder.File("BENCH.cur");
  for (auto _ : state) Curve_Write(path, run.curdat, 32400, run.specpar, run.specnam, 2, 300);
}
BENCHMARK(BM_CurveWriteOneShot32400)->Unit(benchmark::kMillisecond);

// A whole nine-hour run (32,400 points, one per second) through one writer,
// flushing each point as the run does: total bytes handed to the disk.
void BM_NineHourRunBytes(benchmark::State& state) {
  for (auto _ : state) {
    BenchFolder folder;
    RunData run;
    CurveFileIo io = CurveFileIo::System();
    io.datasync = nullptr;  // the byte count does not depend on the flush
    CurveFileWriter writer(folder.File("BENCH.cur"), io);
    for (int i = 1; i <= 32400; ++i) {
      run.Add(i);
      writer.Write(run.curdat, i, run.Params());
    }
    state.counters["total_bytes"] = static_cast<double>(writer.Stats().bytesWritten);
    state.counters["rewrites"] = static_cast<double>(writer.Stats().rewrites);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(folder.File("BENCH.cur")));
    state.counters["kept_bytes"] = static_cast<double>(writer.Kept_Bytes());
  }
}
BENCHMARK(BM_NineHourRunBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirel
