#include "datafile/curve_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

namespace quirel {

namespace {

constexpr int kNoneDirty = INT_MAX;

std::string OsReason(int err) { return std::strerror(err); }

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

CurveFileError::CurveFileError(std::string path, std::string reason)
    : std::runtime_error("Cannot write the data file " + path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

CurveFileWriter::CurveFileWriter(std::string path, CurveFileIo io) : path_(std::move(path)), io_(std::move(io)) {}

void CurveFileWriter::UpdateParamTexts(const CurveParams& params) {
  std::vector<std::uint32_t> pars(kCurveParamRecords + 1);
  for (int r = 0; r <= kCurveParamRecords; ++r) pars[static_cast<std::size_t>(r)] = Bits(params.Par(r));
  if (paramsKnown_ && pars == lastSpecpar_ && params.Nam(1) == lastNam1_ && params.Nam(2) == lastNam2_ &&
      params.ifreq == lastFreq_ && params.ifield == lastField_)
    return;
  paramTexts_.assign(kCurveParamRecords + 1, std::string());
  for (int r = 1; r <= kCurveParamRecords; ++r) paramTexts_[static_cast<std::size_t>(r)] = Curve_ParamText(params, r);
  lastSpecpar_ = std::move(pars);
  lastNam1_ = params.Nam(1);
  lastNam2_ = params.Nam(2);
  lastFreq_ = params.ifreq;
  lastField_ = params.ifield;
  paramsKnown_ = true;
}

void CurveFileWriter::FormatRecords(const PointStore& curdat, int count, float norm) {
  if (Bits(norm) != normBits_) {
    // Every record depends on the normalisation: start the cache afresh.
    keys_.resize(1);
    formatted_.clear();
    normBits_ = Bits(norm);
    dirtyFrom_ = 1;
  }
  static constexpr int kFields[10] = {1, 3, 4, 16, 5, 6, 7, 8, 9, 22};
  RecordKey key;
  std::string one;
  // Every call checks every stored point against what was formatted, so an
  // edited earlier point can never leave a stale record on disk; this scan
  // is the bulk of a call's cost (a few nanoseconds a point).
  for (int i = 1; i <= count; ++i) {
    const PointRecord& p = curdat[static_cast<std::size_t>(i)];
    const auto idx = static_cast<std::size_t>(i);
    std::uint32_t bits[10];
    for (int k = 0; k < 10; ++k) bits[k] = Bits(p[kFields[k]]);
    if (idx < keys_.size()) {
      const RecordKey& old = keys_[idx];
      std::uint32_t diff = 0;
      for (int k = 0; k < 10; ++k) diff |= bits[k] ^ old.bits[k];
      if (diff == 0 && old.text23.size() == p.text23.size() && (p.text23.empty() || old.text23 == p.text23)) continue;
    }
    std::memcpy(key.bits, bits, sizeof bits);
    key.text23 = p.text23;
    one.clear();
    Curve_AppendRecord(one, p, norm);
    if (idx < keys_.size()) {
      keys_[idx] = key;
      formatted_.replace((idx - 1) * kCurveRecordLength, kCurveRecordLength, one);
      if (i < dirtyFrom_) dirtyFrom_ = i;
    } else {
      keys_.push_back(key);
      formatted_ += one;
    }
  }
}

bool CurveFileWriter::DiskMatches() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_dev == disk_.dev && st.st_ino == disk_.ino && st.st_size == disk_.size &&
         MtimeNs(st) == disk_.mtimeNs;
}

CurveWriteKind CurveFileWriter::Write(PointStore& curdat, int count, const CurveParams& params) {
  UpdateParamTexts(params);
  if (curdat.size() < kCurveParamRecords + 1) curdat.resize(kCurveParamRecords + 1);
  for (int r = 1; r <= kCurveParamRecords; ++r)
    curdat[static_cast<std::size_t>(r)].text23 = paramTexts_[static_cast<std::size_t>(r)];
  if (count < 0 || static_cast<std::size_t>(count) >= curdat.size())
    throw std::out_of_range("CurveFileWriter: count " + std::to_string(count) + " exceeds the point store");

  const std::string header = Curve_Header(params);
  FormatRecords(curdat, count, params.NormMode());

  const bool replace = !diskValid_ || header != diskHeader_ || count < diskCount_ || dirtyFrom_ <= diskCount_ ||
                       !DiskMatches();
  if (replace) {
    Rewrite(header, count);
    return CurveWriteKind::Rewrite;
  }
  if (count > diskCount_) {
    Append(count);
    return CurveWriteKind::Append;
  }
  return CurveWriteKind::None;
}

void CurveFileWriter::Rewrite(const std::string& header, int count) {
  // The durable whole-file replace: readers, a full disk and a power cut see
  // either the old file or the new one. (The library's save-file class was
  // not used: in this environment it committed a file cut short by a full
  // disk as a success.)
  const std::size_t body = static_cast<std::size_t>(count) * kCurveRecordLength;
  const platform::ReplaceResult r =
      platform::ReplaceFile(path_, {header, std::string_view(formatted_.data(), body)}, io_);
  if (r.replaced) {
    // The new file is in place from here on, whatever the folder sync says.
    disk_ = {r.st.st_dev, r.st.st_ino, r.st.st_size, MtimeNs(r.st)};
    diskHeader_ = header;
    diskCount_ = count;
    dirtyFrom_ = kNoneDirty;
    diskValid_ = true;
    stats_.bytesWritten += header.size() + body;
    ++stats_.rewrites;
  }
  if (!r.ok()) throw CurveFileError(path_, r.reason);
}

void CurveFileWriter::Append(int count) {
  const std::size_t from = static_cast<std::size_t>(diskCount_) * kCurveRecordLength;
  const std::size_t size = static_cast<std::size_t>(count - diskCount_) * kCurveRecordLength;
  const off_t oldLength = disk_.size;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw CurveFileError(path_, OsReason(errno));

  // Cuts a failed append back to the last complete record and reports it.
  auto fail = [&](int err, bool trustRollback) {
    diskValid_ = false;
    if (::ftruncate(fd, oldLength) == 0 && trustRollback) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_size == oldLength) {
        disk_.mtimeNs = MtimeNs(st);
        diskValid_ = true;
      }
    }
    ::close(fd);
    throw CurveFileError(path_, OsReason(err));
  };

  if (const int err = platform::WriteFully(io_, fd, formatted_.data() + from, size, oldLength); err != 0) fail(err, true);
  // After a failed flush the kernel's view of the file is uncertain:
  // the next write replaces the whole file.
  if (io_.datasync && io_.datasync(fd) != 0) fail(errno, false);

  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  const int closed = ::close(fd);
  const int closeErr = errno;
  stats_.bytesWritten += size;
  ++stats_.appends;
  if (!statted || closed != 0 || st.st_size != oldLength + static_cast<off_t>(size)) {
    diskValid_ = false;
    if (closed != 0) throw CurveFileError(path_, OsReason(closeErr));
    return;
  }
  disk_ = {st.st_dev, st.st_ino, st.st_size, MtimeNs(st)};
  diskCount_ = count;
  dirtyFrom_ = kNoneDirty;
}

void Curve_Write(const std::string& path, PointStore& curdat, int count, std::span<const float> specpar,
                 std::span<const std::string> specnam, int ifreq, int ifield) {
  CurveFileWriter writer(path);
  writer.Write(curdat, count, CurveParams{specpar, specnam, ifreq, ifield});
}

}  // namespace quirel
