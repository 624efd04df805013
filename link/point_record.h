// SPDX-License-Identifier: GPL-3.0-or-later
// One measured point and the point store, shared by the run, the plot and
// the data-file writer.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <compare>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "link/point_readings.h"

namespace quirel {

// The text of field 23. Only the 47 records of the parameter column carry
// one, so a record keeps a single pointer (empty text: none) instead of a
// whole string: a long run stores tens of thousands of records. A record's
// text shares its one allocation with the record's fields kept apart (see
// PointRecord): a record holds one pointer, not two.
class PointText {
 public:
  PointText() = default;
  PointText(std::string_view t) { Set(t); }  // NOLINT: assigned like the string it stands for
  PointText(const char* t) { Set(t); }       // NOLINT
  PointText(const std::string& t) { Set(t); } // NOLINT
  PointText(const PointText& o) { Set(o.view()); }
  PointText(PointText&& o) noexcept { TakeText(o); }
  PointText& operator=(const PointText& o) {
    if (this != &o) Set(o.view());
    return *this;
  }
  // The text alone: a record's other fields stay with their record.
  PointText& operator=(PointText&& o) noexcept {
    if (this != &o) TakeText(o);
    return *this;
  }
  PointText& operator=(std::string_view t) {
    Set(t);
    return *this;
  }
  PointText& operator=(const std::string& t) { return *this = std::string_view(t); }
  PointText& operator=(const char* t) { return *this = std::string_view(t); }

  std::string_view view() const { return h_ ? std::string_view(h_->text) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return h_ ? h_->text.size() : 0; }

  friend bool operator==(const PointText& a, const PointText& b) { return a.view() == b.view(); }
  friend bool operator==(const PointText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PointText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PointText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& o, const PointText& t) { return o << t.view(); }

 private:
  friend class PointRecord;
  static constexpr int kFields = 25;
  using Rest = std::array<float, kFields + 1>;  // indexed by field; the fields in place unused
  struct Held {
    std::string text;
    Rest rest{};
    bool restUsed = false;  // the record wrote a field kept apart
  };
  void Set(std::string_view t) {
    if (!t.empty()) {
      if (!h_) h_ = std::make_unique<Held>();
      h_->text.assign(t);
    } else if (h_ && !h_->restUsed) {
      h_.reset();
    } else if (h_) {
      h_->text.clear();
    }
  }
  void TakeText(PointText& o) {
    if (o.h_ && !o.h_->restUsed && !(h_ && h_->restUsed)) {
      h_ = std::move(o.h_);
      return;
    }
    Set(o.view());
    o.Set({});
  }
  // A whole record's part: the text and the fields kept apart.
  void CopyAll(const PointText& o) {
    if (!o.h_)
      h_.reset();
    else if (h_)
      *h_ = *o.h_;
    else
      h_ = std::make_unique<Held>(*o.h_);
  }
  float& RestField(int field) {
    if (!h_) h_ = std::make_unique<Held>();
    h_->restUsed = true;
    return h_->rest[static_cast<std::size_t>(field)];
  }
  float RestField(int field) const { return h_ ? h_->rest[static_cast<std::size_t>(field)] : 0.0f; }
  std::unique_ptr<Held> h_;
};

// 25 four-byte fields, numbered 1..25 as the data file and the run use them.
// Field 23 is text (the data file's parameter column); the others are floats:
// 1 temperature degC, 2 and 3 TSus x 1e6 (the run stores the same value in
// both: the plot reads 2, the data file 3), 22 seconds since the start of
// the cycle, 25 seconds since START.
//
// A run writes only a few of them, and a nine-hour run keeps up to a
// hundred thousand records: the fields a run writes are kept in place, the
// others (the corrected and normalised values a data file may carry,
// unused numbers) in an array made only when one of them is written, in
// the text's allocation. Reading a field never written gives 0, as a
// zeroed array would.
class PointRecord {
 public:
  PointRecord() = default;
  PointRecord(const PointRecord& o) : hot_(o.hot_) { text23.CopyAll(o.text23); }
  PointRecord(PointRecord&& o) noexcept : hot_(o.hot_) { text23.h_ = std::move(o.text23.h_); }
  PointRecord& operator=(const PointRecord& o) {
    if (this == &o) return *this;
    hot_ = o.hot_;
    text23.CopyAll(o.text23);
    return *this;
  }
  PointRecord& operator=(PointRecord&& o) noexcept {
    if (this == &o) return *this;
    hot_ = o.hot_;
    text23.h_ = std::move(o.text23.h_);
    return *this;
  }

  float& operator[](int field) {
    const int slot = Slot(field);
    if (slot >= 0) return hot_[static_cast<std::size_t>(slot)];
    return text23.RestField(field);
  }
  float operator[](int field) const {
    const int slot = Slot(field);
    if (slot >= 0) return hot_[static_cast<std::size_t>(slot)];
    return std::as_const(text23).RestField(field);
  }

  // Every field 0..25 and the text alike.
  friend bool operator==(const PointRecord& a, const PointRecord& b) {
    if (a.hot_ != b.hot_ || !(a.text23 == b.text23)) return false;
    for (int field = 0; field <= kFields; ++field)
      if (Slot(field) < 0 && a[field] != b[field]) return false;
    return true;
  }

  static constexpr int kFields = PointText::kFields;
  PointText text23;

 private:
  // Fields 1, 2, 3, 4, 22 and 25 in place: those of every run point (4,
  // which a data file read back often carries, fills the room the pointer
  // leaves). 32 bytes a record.
  static constexpr int Slot(int field) {
    switch (field) {
      case 1: return 0;
      case 2: return 1;
      case 3: return 2;
      case 4: return 3;
      case 22: return 4;
      case 25: return 5;
      default: return -1;
    }
  }
  std::array<float, 6> hot_{};
};

// Points kept in blocks of a fixed number of records, as a vector would
// keep them (indexing, resizing, iteration) but without doubling: a long
// run's store grows a block at a time, never copies the points it holds
// and keeps no spare room beyond its last block, where a vector would keep
// up to as much again unused and copy every point at each doubling.
class PointBlocks {
 public:
  static constexpr std::size_t kBlock = 1024;  // records a block (32 KB)

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PointRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const PointRecord*, PointRecord*>;
    using reference = std::conditional_t<Const, const PointRecord&, PointRecord&>;
    using Owner = std::conditional_t<Const, const PointBlocks, PointBlocks>;

    Iter() = default;
    Iter(Owner* o, std::size_t i) : o_(o), i_(static_cast<difference_type>(i)) {}
    template <bool C = Const, typename = std::enable_if_t<C>>
    Iter(const Iter<false>& m) : o_(m.o_), i_(m.i_) {}  // NOLINT: mutable to const, as for vectors

    reference operator*() const { return (*o_)[static_cast<std::size_t>(i_)]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type d) const { return *(*this + d); }
    Iter& operator++() { return ++i_, *this; }
    Iter operator++(int) { Iter t = *this; ++i_; return t; }
    Iter& operator--() { return --i_, *this; }
    Iter operator--(int) { Iter t = *this; --i_; return t; }
    Iter& operator+=(difference_type d) { return i_ += d, *this; }
    Iter& operator-=(difference_type d) { return i_ -= d, *this; }
    friend Iter operator+(Iter a, difference_type d) { return a += d; }
    friend Iter operator+(difference_type d, Iter a) { return a += d; }
    friend Iter operator-(Iter a, difference_type d) { return a -= d; }
    friend difference_type operator-(const Iter& a, const Iter& b) { return a.i_ - b.i_; }
    friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const Iter& a, const Iter& b) { return a.i_ <=> b.i_; }

   private:
    friend class Iter<!Const>;
    Owner* o_ = nullptr;
    difference_type i_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  PointBlocks() = default;
  explicit PointBlocks(std::size_t n) { resize(n); }
  PointBlocks(std::size_t n, const PointRecord& r) { assign(n, r); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const PointRecord& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  PointRecord& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const PointRecord& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("point " + std::to_string(i) + " is not stored");
    return (*this)[i];
  }
  PointRecord& at(std::size_t i) {
    if (i >= size_) throw std::out_of_range("point " + std::to_string(i) + " is not stored");
    return (*this)[i];
  }
  const PointRecord& back() const { return (*this)[size_ - 1]; }
  PointRecord& back() { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }

  void resize(std::size_t n) { Resize(n, nullptr); }
  void assign(std::size_t n, const PointRecord& r) {
    clear();
    Resize(n, &r);
  }
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }
  void push_back(const PointRecord& r) { Resize(size_ + 1, &r); }

 private:
  // Grows or shrinks to n points; new points are copies of *fill, or
  // empty without one.
  void Resize(std::size_t n, const PointRecord* fill) {
    if (n <= size_) {
      blocks_.resize((n + kBlock - 1) / kBlock);
      if (!blocks_.empty()) blocks_.back().resize(n - (blocks_.size() - 1) * kBlock);
      size_ = n;
      return;
    }
    while (size_ < n) {
      if (blocks_.empty() || blocks_.back().size() == kBlock) {
        blocks_.emplace_back();
        // The first block grows with the store (small stores stay small);
        // a store past one block is a long one: later blocks are made whole.
        if (blocks_.size() > 1) blocks_.back().reserve(kBlock);
      }
      std::vector<PointRecord>& b = blocks_.back();
      const std::size_t want = std::min(kBlock, b.size() + (n - size_));
      if (want > b.capacity()) b.reserve(std::min(kBlock, std::max(want, 2 * b.capacity())));
      const std::size_t added = want - b.size();
      if (fill)
        b.resize(want, *fill);
      else
        b.resize(want);
      size_ += added;
    }
  }

  std::vector<std::vector<PointRecord>> blocks_;
  std::size_t size_ = 0;
};

// Point store `curdat`: element 0 unused, points 1..npts.
//
// Points (in blocks, see PointBlocks) that also notes which points may have changed since
// the data-file writer last took the changes, so that the writer checks
// only those instead of every stored point. Every way to reach a point for
// writing (non-const indexing, resizing, assigning, mutable iteration)
// notes it; reading through a const store notes nothing. A point reached
// for writing counts as changed whether or not it was changed.
class PointStore {
 public:
  using value_type = PointRecord;
  using size_type = std::size_t;
  using iterator = PointBlocks::iterator;
  using const_iterator = PointBlocks::const_iterator;

  PointStore() = default;
  explicit PointStore(size_type n) : v_(n) {}
  PointStore(size_type n, const PointRecord& r) : v_(n, r) {}
  PointStore(const PointStore& o) : v_(o.v_), readings_(o.readings_) {}
  PointStore(PointStore&& o) noexcept : v_(std::move(o.v_)), readings_(std::move(o.readings_)) { o.ChangedAll(); }
  PointStore& operator=(const PointStore& o) {
    if (this != &o) {
      v_ = o.v_;
      readings_ = o.readings_;
      ChangedAll();
    }
    return *this;
  }
  PointStore& operator=(PointStore&& o) noexcept {
    if (this != &o) {
      v_ = std::move(o.v_);
      readings_ = std::move(o.readings_);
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
    if (n < v_.size()) readings_.Truncate(n);
    v_.resize(n);
  }
  void assign(size_type n, const PointRecord& r) {
    v_.assign(n, r);
    readings_.clear();
    ChangedAll();
  }
  void clear() {
    v_.clear();
    readings_.clear();
    ChangedAll();
  }

  // Point i's readings besides its record (zeros when never written). The
  // data file does not hold them: writing them is no change for its writer.
  void SetReadings(size_type i, const PointReadings& r) { readings_.Set(i, r); }
  PointReadings readings(size_type i) const { return readings_.Get(i); }
  const ReadingColumns& readingColumns() const { return readings_; }
  void push_back(const PointRecord& r) {
    ChangedFrom(v_.size());
    v_.push_back(r);
  }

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

  PointBlocks v_;
  ReadingColumns readings_;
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
