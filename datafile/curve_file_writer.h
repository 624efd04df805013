// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the measured-curve data file so that the file on disk is always
// complete: the header and exactly the records of the points stored so far,
// never stale records of an older file, never a half-written record.
//
// The run stores a point every second for up to nine hours. Rewriting the
// whole file each time would write it tens of thousands of times, so one
// CurveFileWriter per open data file remembers what it last put on disk:
//  - when earlier records change (parameter column, header, a shorter
//    curve) or the file on disk is no longer what it wrote (missing,
//    replaced, different size or modification time), it replaces the file
//    atomically: a temporary file in the same folder, written in full and
//    synced, renamed over the old one, then the folder synced;
//  - otherwise it appends only the new records with one write and one
//    fdatasync, cutting the file back to its previous length on failure.
// Either way the bytes on disk equal what a full rewrite would produce
// (Curve_Compose). A failed write throws CurveFileError and leaves the
// previous complete file in place.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/curve_format.h"
#include "link/point_record.h"
#include "platform/files.h"

namespace quirel {

// A data file that could not be written. what() names the file and the
// operating system's reason, ready to show to the operator.
class CurveFileError : public std::runtime_error {
 public:
  CurveFileError(std::string path, std::string reason);
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The two system calls that put data on disk, replaceable so that tests
// can simulate a full disk or an I/O error. A null datasync skips every
// flush (benchmarks measure it separately); the run keeps the default.
using CurveFileIo = platform::WriteIo;

enum class CurveWriteKind { None, Rewrite, Append };

struct CurveWriteStats {
  std::uint64_t bytesWritten = 0;  // payload handed to the file system
  std::uint64_t rewrites = 0;
  std::uint64_t appends = 0;
};

class CurveFileWriter {
 public:
  explicit CurveFileWriter(std::string path, CurveFileIo io = CurveFileIo::System());

  // Brings the file up to date with points 1..count of curdat (element 0
  // unused). Like a full rewrite it first extends curdat to 47 points and
  // stores the parameter column in field 23 of points 1..47. Returns what
  // it did; throws CurveFileError when the file cannot be written (the file
  // on disk is then the previous complete one) and std::out_of_range when
  // curdat holds fewer than count points.
  CurveWriteKind Write(PointStore& curdat, int count, const CurveParams& params);

  // Makes the next Write replace the file whatever it finds on disk.
  void Invalidate() { diskValid_ = false; }

  const std::string& Path() const { return path_; }
  const CurveWriteStats& Stats() const { return stats_; }
  // Bytes the writer keeps for its records: packed blocks, the last block
  // and the one-block buffer for unpacking.
  std::size_t Kept_Bytes() const { return records_.Kept_Bytes(); }

 private:
  // The formatted records 1..Size(), 79 bytes each, in blocks of a fixed
  // number of records: growing never copies them and keeps no spare room
  // beyond the last block (a single string would double, copying megabytes
  // and keeping up to half of it unused). Every block but the last is kept
  // packed (zlib, about a tenth of its size: the records are columns of
  // digits and spaces); a packed block is unpacked into a one-block buffer
  // when one of its records is compared or written.
  class Records {
   public:
    Records();
    std::size_t Size() const { return size_; }
    // Record i (1 <= i <= Size()) replaced by `record` when different;
    // true when it was.
    bool Update(std::size_t i, std::string_view record);
    void Push(std::string_view record);
    // Keeps the first n records (n <= Size()).
    void Cut(std::size_t n);
    void Clear() { Cut(0); }
    // The bytes of records first..last, in order, as pieces that stay valid
    // until the next call: sets the next piece (empty at the end) and
    // returns 0, or EIO when a packed block could not be unpacked.
    class Reader {
     public:
      Reader(Records& r, std::size_t first, std::size_t last) : r_(r), next_(first), last_(last) {}
      int Next(std::string_view& piece);

     private:
      Records& r_;
      std::size_t next_, last_;
    };
    std::size_t Kept_Bytes() const;
    // Why the last unpack failed, for the operator.
    const std::string& Failure() const { return failure_; }

   private:
    static constexpr std::size_t kBlockRecords = 1024;  // 81 KB a block unpacked
    static constexpr std::size_t kBlockBytes = kBlockRecords * 79;
    // Block b's bytes, unpacked (into work_ for a packed block); null when
    // it cannot be unpacked (failure_ says why).
    char* Block(std::size_t b);
    void PackWork();
    std::vector<unsigned char> Pack(const char* raw) const;
    bool Unpack(const std::vector<unsigned char>& packed, char* raw);

    std::vector<std::vector<unsigned char>> packed_;  // blocks 0..packed_.size()-1, full
    std::unique_ptr<char[]> tail_;                    // block packed_.size(): the rest, unpacked
    std::unique_ptr<char[]> work_;                    // a packed block unpacked, or nothing
    std::size_t workBlock_ = SIZE_MAX;
    bool workChanged_ = false;
    std::size_t size_ = 0;
    std::string failure_;
  };
  struct DiskState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
  };

  void UpdateParamTexts(const CurveParams& params);
  void FormatRecords(PointStore& store, int count, float norm);
  // Forgets the kept records: the next Write makes them all again and
  // replaces the file.
  void DropRecords();
  bool DiskMatches() const;
  void Rewrite(const std::string& header, int count);
  void Append(int count);

  std::string path_;
  CurveFileIo io_;
  CurveWriteStats stats_;

  // Parameter column, recomputed only when its inputs change.
  bool paramsKnown_ = false;
  std::vector<std::uint32_t> lastSpecpar_;
  std::string lastNam1_, lastNam2_;
  int lastFreq_ = 0, lastField_ = 0;
  std::vector<std::string> paramTexts_;

  // Formatted records, made under the normalisation normBits_: the bytes a
  // full rewrite would write. A point noted as changed is formatted again
  // and compared with its record, so only a real change of its bytes makes
  // the file be replaced.
  std::uint32_t normBits_ = 0;
  Records records_;
  // Which store the records were made from; the store notes its changes
  // for this writer under taker_.
  const std::uint64_t taker_ = PointStore::NewTaker();
  const PointStore* lastStore_ = nullptr;

  // What is on disk: header + the first diskCount_ formatted records, as
  // long as no record <= diskCount_ was reformatted since (dirtyFrom_).
  bool diskValid_ = false;
  std::string diskHeader_;
  int diskCount_ = 0;
  int dirtyFrom_ = 0;
  DiskState disk_;
};

// One full, atomic rewrite of the file (the save and end-of-run path, or
// any caller without a writer object). Throws as CurveFileWriter::Write.
void Curve_Write(const std::string& path, PointStore& curdat, int count, std::span<const float> specpar,
                 std::span<const std::string> specnam, int ifreq, int ifield);

}  // namespace quirel
