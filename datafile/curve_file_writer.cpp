#include "datafile/curve_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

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

char* CurveFileWriter::Records::At(std::size_t i) {
  const std::size_t k = i - 1;
  return blocks_[k / kBlockRecords].get() + (k % kBlockRecords) * kCurveRecordLength;
}

void CurveFileWriter::Records::Push(std::string_view record) {
  if (size_ / kBlockRecords >= blocks_.size())
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockRecords * kCurveRecordLength));
  ++size_;
  std::memcpy(At(size_), record.data(), kCurveRecordLength);
}

void CurveFileWriter::Records::Cut(std::size_t n) {
  size_ = n;
  blocks_.resize((n + kBlockRecords - 1) / kBlockRecords);
}

void CurveFileWriter::Records::Pieces(std::size_t first, std::size_t last, std::vector<std::string_view>& out) const {
  std::size_t k = first - 1;
  while (k < last) {
    const std::size_t block = k / kBlockRecords, within = k % kBlockRecords;
    const std::size_t n = std::min(kBlockRecords - within, last - k);
    out.emplace_back(blocks_[block].get() + within * kCurveRecordLength, n * kCurveRecordLength);
    k += n;
  }
}

void CurveFileWriter::FormatRecords(PointStore& store, int count, float norm) {
  const PointStore& curdat = store;
  if (Bits(norm) != normBits_) {
    // Every record depends on the normalisation: start the records afresh.
    records_.Clear();
    normBits_ = Bits(norm);
    dirtyFrom_ = 1;
  }
  std::string one;
  one.reserve(kCurveRecordLength);
  // Brings record i up to date with point i when its bytes differ.
  auto check = [&](int i) {
    const auto idx = static_cast<std::size_t>(i);
    one.clear();
    Curve_AppendRecord(one, curdat[idx], norm);
    if (idx <= records_.Size()) {
      char* rec = records_.At(idx);
      if (std::memcmp(rec, one.data(), kCurveRecordLength) == 0) return;
      std::memcpy(rec, one.data(), kCurveRecordLength);
      if (i < dirtyFrom_) dirtyFrom_ = i;
    } else {
      records_.Push(one);
    }
  };
  // Only the points the store noted as changed since this writer's last
  // call are checked (and every point of a store it has not seen before),
  // so an edited earlier point can never leave a stale record on disk,
  // without formatting every stored point at every call.
  const PointStore::Changes changes = store.TakeChanges(taker_, static_cast<std::size_t>(std::max(count, 0)));
  const bool sameStore = lastStore_ == &curdat;
  lastStore_ = &curdat;
  std::size_t from = sameStore ? std::min(changes.from, records_.Size() + 1) : 0;
  if (from < 1) from = 1;
  if (from > 1) {
    for (std::size_t i : changes.points) {
      if (i >= from) break;
      if (i >= 1) check(static_cast<int>(i));
    }
  }
  for (int i = static_cast<int>(from); i <= count; ++i) check(i);
  // After a check of every point, records past the count may come from
  // another store or from changes another writer took: they are made
  // again when the count reaches them.
  if (from == 1 && records_.Size() > static_cast<std::size_t>(count)) records_.Cut(static_cast<std::size_t>(count));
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
  for (int r = 1; r <= kCurveParamRecords; ++r) {
    // Written only when different, so that the store notes no change.
    const std::string& text = paramTexts_[static_cast<std::size_t>(r)];
    if (std::as_const(curdat)[static_cast<std::size_t>(r)].text23 != text) curdat[static_cast<std::size_t>(r)].text23 = text;
  }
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
  std::vector<std::string_view> parts{header};
  records_.Pieces(1, static_cast<std::size_t>(count), parts);
  const platform::ReplaceResult r = platform::ReplaceFile(path_, parts, io_);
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

  std::vector<std::string_view> pieces;
  records_.Pieces(static_cast<std::size_t>(diskCount_) + 1, static_cast<std::size_t>(count), pieces);
  off_t at = oldLength;
  for (const std::string_view piece : pieces) {
    if (const int err = platform::WriteFully(io_, fd, piece.data(), piece.size(), at); err != 0) fail(err, true);
    at += static_cast<off_t>(piece.size());
  }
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
