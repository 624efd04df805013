// One measured point and the point store, shared by the run, the plot and
// the data-file writer.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quirel {

// 25 four-byte fields, numbered 1..25 as the data file and the run use them.
// Field 23 is text (the data file's parameter column); the others are floats:
// 1 temperature degC, 2 and 3 TSus x 1e6 (the run stores the same value in
// both: the plot reads 2, the data file 3), 22 seconds since the start of
// the cycle, 25 seconds since START.
struct PointRecord {
  std::array<float, 26> f{};  // index 0 unused so fields keep their numbers
  std::string text23;

  float& operator[](int field) { return f[static_cast<std::size_t>(field)]; }
  float operator[](int field) const { return f[static_cast<std::size_t>(field)]; }
};

// Point store `curdat`: element 0 unused, points 1..npts.
//
// A vector of points that also notes which points may have changed since
// the data-file writer last took the changes, so that the writer checks
// only those instead of every stored point. Every way to reach a point for
// writing (non-const indexing, resizing, assigning, mutable iteration)
// notes it; reading through a const store notes nothing. A point reached
// for writing counts as changed whether or not it was changed.
class PointStore {
 public:
  using value_type = PointRecord;
  using size_type = std::size_t;
  using iterator = std::vector<PointRecord>::iterator;
  using const_iterator = std::vector<PointRecord>::const_iterator;

  PointStore() = default;
  explicit PointStore(size_type n) : v_(n) {}
  PointStore(size_type n, const PointRecord& r) : v_(n, r) {}
  PointStore(const PointStore& o) : v_(o.v_) {}
  PointStore(PointStore&& o) noexcept : v_(std::move(o.v_)) { o.ChangedAll(); }
  PointStore& operator=(const PointStore& o) {
    if (this != &o) {
      v_ = o.v_;
      ChangedAll();
    }
    return *this;
  }
  PointStore& operator=(PointStore&& o) noexcept {
    if (this != &o) {
      v_ = std::move(o.v_);
      ChangedAll();
      o.ChangedAll();
    }
    return *this;
  }

  size_type size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }

  const PointRecord& operator[](size_type i) const { return v_[i]; }
  PointRecord& operator[](size_type i) {
    Changed(i);
    return v_[i];
  }
  const PointRecord& at(size_type i) const { return v_.at(i); }
  PointRecord& at(size_type i) {
    PointRecord& r = v_.at(i);
    Changed(i);
    return r;
  }
  const PointRecord& back() const { return v_.back(); }
  PointRecord& back() {
    Changed(v_.size() - 1);
    return v_.back();
  }

  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  iterator begin() {
    ChangedAll();
    return v_.begin();
  }
  iterator end() {
    ChangedAll();
    return v_.end();
  }

  void resize(size_type n) {
    // Points from the old end on are new, or will be when they come back.
    ChangedFrom(std::min(n, v_.size()));
    v_.resize(n);
  }
  void assign(size_type n, const PointRecord& r) {
    v_.assign(n, r);
    ChangedAll();
  }
  void clear() {
    v_.clear();
    ChangedAll();
  }
  void push_back(const PointRecord& r) {
    ChangedFrom(v_.size());
    v_.push_back(r);
  }
  void reserve(size_type n) { v_.reserve(n); }

  // The points that may have changed since the last TakeChanges by the
  // same taker (a writer's own number, from NewTaker). Points below
  // `from` are listed one by one in `points` (ascending, no repeats);
  // every point from `from` on counts as changed. A taker other than the
  // last one gets every point (from = 0). Points past `upTo` stay noted
  // for the next take.
  struct Changes {
    std::vector<size_type> points;
    size_type from = 0;
  };
  Changes TakeChanges(std::uint64_t taker, size_type upTo);
  static std::uint64_t NewTaker() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
  }

 private:
  void Changed(size_type i) {
    if (i >= from_) return;
    if (!changed_.empty() && changed_.back() == i) return;
    changed_.push_back(i);
    // Repeated notes of the same points are folded into one full check
    // before the list outgrows the store.
    if (changed_.size() > 64 + v_.size()) ChangedAll();
  }
  void ChangedFrom(size_type i) {
    if (i < from_) from_ = i;
  }
  void ChangedAll() {
    changed_.clear();
    from_ = 0;
  }

  std::vector<PointRecord> v_;
  std::vector<size_type> changed_;  // notes below from_, in the order made
  size_type from_ = 0;              // every point from here on counts as changed
  std::uint64_t taker_ = 0;         // who took the changes last
};

inline PointStore::Changes PointStore::TakeChanges(std::uint64_t taker, size_type upTo) {
  Changes c;
  if (taker != taker_) {
    taker_ = taker;
    changed_.clear();
    from_ = upTo + 1;
    c.from = 0;
    return c;
  }
  std::vector<size_type> keep;
  for (size_type i : changed_) {
    if (i >= from_) continue;
    (i <= upTo ? c.points : keep).push_back(i);
  }
  std::sort(c.points.begin(), c.points.end());
  c.points.erase(std::unique(c.points.begin(), c.points.end()), c.points.end());
  c.from = from_;
  changed_ = std::move(keep);
  from_ = std::max(from_, upTo + 1);
  return c;
}

}  // namespace quirel
