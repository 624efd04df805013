// SPDX-License-Identifier: GPL-3.0-or-later
#include "datafile/curve_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>

#include "platform/heap.h"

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

CurveFileWriter::Records::Records() = default;

std::vector<unsigned char> CurveFileWriter::Records::Pack(const char* raw) const {
  uLongf len = compressBound(kBlockBytes);
  std::vector<unsigned char> out(len);
  // Level 1: a block is packed once, when the run has gone past it.
  const int rc = compress2(out.data(), &len, reinterpret_cast<const Bytef*>(raw), kBlockBytes, 1);
  if (rc != Z_OK) throw std::bad_alloc();  // zlib fails here only for want of memory
  out.resize(len);
  out.shrink_to_fit();
  return out;
}

bool CurveFileWriter::Records::Unpack(const std::vector<unsigned char>& packed, char* raw) {
  uLongf len = kBlockBytes;
  const int rc = uncompress(reinterpret_cast<Bytef*>(raw), &len, packed.data(), packed.size());
  if (rc == Z_OK && len == kBlockBytes) return true;
  failure_ = std::string("the records kept for the file could not be unpacked (") +
             (rc == Z_OK ? "wrong length" : zError(rc)) + ")";
  return false;
}

void CurveFileWriter::Records::PackWork() {
  if (workBlock_ != SIZE_MAX && workChanged_) packed_[workBlock_] = Pack(work_.get());
  workChanged_ = false;
}

char* CurveFileWriter::Records::Block(std::size_t b) {
  if (b == packed_.size()) return tail_.get();
  if (b == workBlock_) return work_.get();
  PackWork();
  if (!work_) work_ = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  workBlock_ = SIZE_MAX;
  if (!Unpack(packed_[b], work_.get())) return nullptr;
  workBlock_ = b;
  return work_.get();
}

std::size_t CurveFileWriter::Records::Kept_Bytes() const {
  std::size_t n = packed_.capacity() * sizeof(packed_[0]);
  for (const auto& b : packed_) n += b.capacity();
  if (tail_) n += kBlockBytes;
  if (work_) n += kBlockBytes;
  return n;
}

bool CurveFileWriter::Records::Update(std::size_t i, std::string_view record) {
  const std::size_t k = i - 1, b = k / kBlockRecords;
  char* block = Block(b);
  if (!block) throw std::runtime_error(failure_);
  char* rec = block + (k % kBlockRecords) * kCurveRecordLength;
  if (std::memcmp(rec, record.data(), kCurveRecordLength) == 0) return false;
  std::memcpy(rec, record.data(), kCurveRecordLength);
  if (b != packed_.size()) workChanged_ = true;
  return true;
}

void CurveFileWriter::Records::Push(std::string_view record) {
  std::size_t inTail = size_ - packed_.size() * kBlockRecords;
  if (inTail == kBlockRecords) {
    // The last block is full: packed, and its buffer starts the next one.
    packed_.push_back(Pack(tail_.get()));
    // The packing's quarter megabyte of working memory lies freed between
    // blocks that stay: its pages go back rather than stay resident.
    platform::Heap_ReturnFree();
    inTail = 0;
  }
  if (!tail_) tail_ = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  std::memcpy(tail_.get() + inTail * kCurveRecordLength, record.data(), kCurveRecordLength);
  ++size_;
}

void CurveFileWriter::Records::Cut(std::size_t n) {
  if (n >= size_) return;
  if (n == 0) {
    packed_.clear();
    packed_.shrink_to_fit();
    tail_.reset();
    work_.reset();
    workBlock_ = SIZE_MAX;
    workChanged_ = false;
    size_ = 0;
    failure_.clear();
    return;
  }
  PackWork();
  workBlock_ = SIZE_MAX;
  work_.reset();
  size_ = n;
  // The block of the last record kept becomes the unpacked last block.
  const std::size_t last = (n - 1) / kBlockRecords;
  if (last < packed_.size()) {
    if (!Unpack(packed_[last], tail_.get())) {
      // Nothing kept is trusted: every record is made again.
      size_ = 0;
      packed_.clear();
      tail_.reset();
      throw std::runtime_error(failure_);
    }
    packed_.resize(last);
  }
}

int CurveFileWriter::Records::Reader::Next(std::string_view& piece) {
  piece = {};
  if (next_ > last_) return 0;
  const std::size_t k = next_ - 1, b = k / kBlockRecords, within = k % kBlockRecords;
  const std::size_t n = std::min(kBlockRecords - within, last_ - k);
  const char* block = r_.Block(b);
  if (!block) return EIO;
  piece = std::string_view(block + within * kCurveRecordLength, n * kCurveRecordLength);
  next_ += n;
  return 0;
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
      if (records_.Update(idx, one) && i < dirtyFrom_) dirtyFrom_ = i;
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

void CurveFileWriter::DropRecords() {
  records_.Clear();
  dirtyFrom_ = 1;
  diskValid_ = false;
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
  try {
    FormatRecords(curdat, count, params.NormMode());
  } catch (const std::runtime_error& e) {
    // A kept block that cannot be unpacked: made again from the points.
    const std::string why = e.what();
    DropRecords();
    throw CurveFileError(path_, why);
  }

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
  bool headerGiven = false;
  Records::Reader reader(records_, 1, static_cast<std::size_t>(count));
  const platform::ReplaceResult r = platform::ReplaceFile(
      path_,
      [&](std::string_view& part) {
        if (headerGiven) return reader.Next(part);
        headerGiven = true;
        part = header;
        return 0;
      },
      io_);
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
  if (!r.ok()) {
    if (!records_.Failure().empty()) {
      // Kept records that cannot be read are made again from the points.
      const std::string why = records_.Failure();
      DropRecords();
      throw CurveFileError(path_, why);
    }
    throw CurveFileError(path_, r.reason);
  }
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

  Records::Reader reader(records_, static_cast<std::size_t>(diskCount_) + 1, static_cast<std::size_t>(count));
  off_t at = oldLength;
  for (;;) {
    std::string_view piece;
    if (reader.Next(piece) != 0) {
      // No half-written records stay on disk; the records are made again
      // and the next write replaces the file.
      std::string why = records_.Failure();
      DropRecords();
      if (::ftruncate(fd, oldLength) != 0) why += "; the file could not be cut back to its last record: " + OsReason(errno);
      ::close(fd);
      throw CurveFileError(path_, why);
    }
    if (piece.empty()) break;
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
  // Formatted a block at a time straight into the replacement: a one-shot
  // write keeps nothing, and it takes no change notes from the store, so
  // a run's writer keeps checking only the points changed since its own
  // last write.
  const CurveParams params{specpar, specnam, ifreq, ifield};
  if (curdat.size() < kCurveParamRecords + 1) curdat.resize(kCurveParamRecords + 1);
  for (int r = 1; r <= kCurveParamRecords; ++r) {
    const std::string text = Curve_ParamText(params, r);
    if (std::as_const(curdat)[static_cast<std::size_t>(r)].text23 != text) curdat[static_cast<std::size_t>(r)].text23 = text;
  }
  if (count < 0 || static_cast<std::size_t>(count) >= curdat.size())
    throw std::out_of_range("Curve_Write: count " + std::to_string(count) + " exceeds the point store");
  const std::string header = Curve_Header(params);
  const float norm = params.NormMode();
  const PointStore& points = curdat;
  constexpr int kChunk = 1024;
  std::string chunk;
  chunk.reserve(kChunk * kCurveRecordLength);
  bool headerGiven = false;
  int next = 1;
  const platform::ReplaceResult r = platform::ReplaceFile(path, [&](std::string_view& part) {
    if (!headerGiven) {
      headerGiven = true;
      part = header;
      return 0;
    }
    chunk.clear();
    for (int k = 0; k < kChunk && next <= count; ++k, ++next)
      Curve_AppendRecord(chunk, points[static_cast<std::size_t>(next)], norm);
    part = chunk;
    return 0;
  });
  if (!r.ok()) throw CurveFileError(path, r.reason);
}

}  // namespace quirel
