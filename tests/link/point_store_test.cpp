// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/point_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace quirel {
namespace {

// A point whose fields tell its number and a generation, so that a point
// copied to the wrong place or lost shows.
PointRecord Mark(int i, int gen = 0) {
  PointRecord r;
  for (int f = 1; f <= 25; ++f) r[f] = static_cast<float>(i * 100 + f) + 0.5f * static_cast<float>(gen);
  if (i % 7 == 0) r.text23 = "p" + std::to_string(i) + "/" + std::to_string(gen);
  return r;
}

// Field by field, 0 to 25, and the text: independent of the record's own ==.
bool Same(const PointRecord& a, const PointRecord& b) {
  for (int f = 0; f <= 25; ++f)
    if (a[f] != b[f]) return false;
  return a.text23 == b.text23;
}

// The store against a plain vector of the same points, through every
// operation, across the block boundaries (blocks of 1024 points).
void ExpectSameAs(const PointStore& s, const std::vector<PointRecord>& v, const char* after) {
  ASSERT_EQ(s.size(), v.size()) << after;
  ASSERT_EQ(s.empty(), v.empty()) << after;
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(Same(s[i], v[i])) << after << ", point " << i;
  std::size_t n = 0;
  for (const PointRecord& r : s) {
    ASSERT_TRUE(Same(r, v[n])) << after << ", iterated point " << n;
    ++n;
  }
  EXPECT_EQ(n, v.size()) << after;
  EXPECT_EQ(static_cast<std::size_t>(s.end() - s.begin()), v.size()) << after;
  if (!v.empty()) {
    EXPECT_TRUE(Same(s.back(), v.back())) << after;
  }
  EXPECT_THROW((void)s.at(v.size()), std::out_of_range) << after;
}

TEST(PointStore, HoldsPointsAsAVectorDoesAcrossBlocks) {
  PointStore s(1);
  std::vector<PointRecord> v(1);
  // Grown one point at a time, as the run does, past two block boundaries.
  for (int i = 1; i <= 2100; ++i) {
    s.resize(static_cast<std::size_t>(i) + 1);
    v.resize(static_cast<std::size_t>(i) + 1);
    s[static_cast<std::size_t>(i)] = Mark(i);
    v[static_cast<std::size_t>(i)] = Mark(i);
  }
  ExpectSameAs(s, v, "growing by one");

  // Points on both sides of each boundary edited in place.
  for (std::size_t i : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u}) {
    s.at(i)[1] = -1.0f * static_cast<float>(i);
    v.at(i)[1] = -1.0f * static_cast<float>(i);
    s[i].text23 = "edited";
    v[i].text23 = "edited";
  }
  ExpectSameAs(s, v, "edits at the boundaries");

  // Shrunk into the first block and grown again: the new points are empty.
  s.resize(1000);
  v.resize(1000);
  ExpectSameAs(s, v, "shrunk to 1000");
  s.resize(3000);
  v.resize(3000);
  ExpectSameAs(s, v, "grown to 3000 at once");
  EXPECT_TRUE(Same(s[2500], PointRecord{}));

  // Shrunk exactly to a boundary, then points pushed back over it.
  s.resize(2048);
  v.resize(2048);
  for (int i = 0; i < 5; ++i) {
    s.push_back(Mark(5000 + i, 1));
    v.push_back(Mark(5000 + i, 1));
  }
  ExpectSameAs(s, v, "push_back over a boundary");

  // Mutable iteration writes every point.
  int k = 0;
  for (PointRecord& r : s) r[9] = static_cast<float>(k++);
  k = 0;
  for (PointRecord& r : v) r[9] = static_cast<float>(k++);
  ExpectSameAs(s, v, "mutable iteration");

  // Copies are deep and independent; a move leaves the points with the target.
  PointStore copy = std::as_const(s);
  copy[1500][1] = 1.0e6f;
  copy[1501].text23 = "copy only";
  ExpectSameAs(s, v, "after the copy was edited");
  PointStore moved = std::move(copy);
  EXPECT_EQ(moved[1500][1], 1.0e6f);
  EXPECT_EQ(moved[1501].text23, "copy only");

  s.assign(1500, Mark(3, 2));
  v.assign(1500, Mark(3, 2));
  ExpectSameAs(s, v, "assign");
  s.clear();
  v.clear();
  ExpectSameAs(s, v, "clear");
}

TEST(PointStore, IteratorsOrderAndSortLikeAVectors) {
  PointStore s;
  std::vector<PointRecord> v;
  for (int i = 0; i < 2500; ++i) {
    // Temperatures out of order, as points read from a file may be.
    PointRecord r = Mark(i);
    r[1] = static_cast<float>((i * 7919) % 2500);
    s.push_back(r);
    v.push_back(r);
  }
  auto byTemp = [](const PointRecord& a, const PointRecord& b) { return a[1] < b[1]; };
  std::stable_sort(s.begin(), s.end(), byTemp);
  std::stable_sort(v.begin(), v.end(), byTemp);
  ExpectSameAs(s, v, "sorted");
  const auto it = std::lower_bound(std::as_const(s).begin(), std::as_const(s).end(), 1234.0f,
                                   [](const PointRecord& r, float t) { return r[1] < t; });
  ASSERT_NE(it, std::as_const(s).end());
  EXPECT_EQ((*it)[1], 1234.0f);
  EXPECT_EQ(it - std::as_const(s).begin(), 1234);
  PointStore::const_iterator c = s.begin() + 1030;
  EXPECT_EQ(c[-10][1], s[1020][1]);
}

TEST(PointText, EmptyTextHoldsNothingAndCopiesAreDeep) {
  PointRecord a;
  EXPECT_TRUE(a.text23.empty());
  EXPECT_EQ(a.text23.size(), 0u);
  EXPECT_EQ(a.text23, "");
  a.text23 = std::string("0/1200");
  PointRecord b = a;
  b.text23 = "changed";
  EXPECT_EQ(a.text23, "0/1200");
  EXPECT_EQ(b.text23, "changed");
  EXPECT_EQ(a.text23.size(), 6u);
  EXPECT_NE(a.text23, b.text23);
  b.text23 = "";
  EXPECT_TRUE(b.text23.empty());
  EXPECT_EQ(b.text23, PointText{});
  // A text longer than a short string's room, and a text with a NUL.
  const std::string longText(100, 'x');
  a.text23 = longText;
  EXPECT_EQ(a.text23.str(), longText);
  a.text23 = std::string_view("a\0b", 3);
  EXPECT_EQ(a.text23.size(), 3u);
}

// A record keeps some fields in place and the others in an array made at
// their first write; to its users it is an array of 26 floats, copies and
// all.
TEST(PointRecord, EveryFieldBehavesAsInAnArrayOfFields) {
  using Model = std::array<float, 26>;
  auto expectAs = [](const PointRecord& r, const Model& m, const char* after) {
    for (int f = 0; f <= 25; ++f) EXPECT_EQ(r[f], m[static_cast<std::size_t>(f)]) << after << ", field " << f;
  };
  PointRecord r;
  Model m{};
  expectAs(r, m, "fresh");
  // Each field on its own, in place or not, then all of them.
  for (int f = 0; f <= 25; ++f) {
    PointRecord one;
    Model mo{};
    one[f] = 10.0f + static_cast<float>(f);
    mo[static_cast<std::size_t>(f)] = 10.0f + static_cast<float>(f);
    expectAs(one, mo, "one field");
    EXPECT_FALSE(one == PointRecord{}) << "field " << f;
    one[f] = 0.0f;
    EXPECT_TRUE(one == PointRecord{}) << "field " << f << " written back to 0";
  }
  for (int f = 0; f <= 25; ++f) {
    r[f] = -0.5f * static_cast<float>(f);
    m[static_cast<std::size_t>(f)] = -0.5f * static_cast<float>(f);
  }
  expectAs(r, m, "every field written");

  // Copies are deep, whichever side has the other fields.
  PointRecord copy = r;
  expectAs(copy, m, "copied");
  copy[5] = 99.0f;
  copy[1] = 98.0f;
  expectAs(r, m, "the copy edited");
  PointRecord onlyInPlace;
  onlyInPlace[1] = 1.0f;
  PointRecord target = r;
  target = onlyInPlace;  // loses the other fields
  EXPECT_EQ(target[5], 0.0f);
  EXPECT_EQ(target[1], 1.0f);
  target = r;  // gains them again
  expectAs(target, m, "assigned back");
  PointRecord moved = std::move(target);
  expectAs(moved, m, "moved");
  EXPECT_TRUE(moved == r);
  moved.text23 = "other";
  EXPECT_FALSE(moved == r);

  // The record a run stores is small: the fields in place and one pointer.
  static_assert(sizeof(PointRecord) <= 6 * sizeof(float) + sizeof(void*));
}

// The text and the fields kept apart share one allocation: each keeps its
// own meaning whatever is done to the other, through copies and moves of
// the text alone and of whole records.
TEST(PointRecord, TheTextAndTheFieldsKeptApartStayApart) {
  PointRecord a;
  a[5] = 5.5f;
  a.text23 = "p/1";
  a.text23 = "";  // the text goes, the field stays
  EXPECT_TRUE(a.text23.empty());
  EXPECT_EQ(a[5], 5.5f);
  a.text23 = "p/2";
  EXPECT_EQ(a.text23, "p/2");
  EXPECT_EQ(a[5], 5.5f);

  // The text alone, copied or moved, takes no field along and leaves the
  // target's fields as they were.
  PointRecord b;
  b[7] = 7.5f;
  b.text23 = a.text23;
  EXPECT_EQ(b.text23, "p/2");
  EXPECT_EQ(b[5], 0.0f);
  EXPECT_EQ(b[7], 7.5f);
  PointRecord c;
  c.text23 = std::move(a.text23);
  EXPECT_EQ(c.text23, "p/2");
  EXPECT_EQ(c[5], 0.0f);
  EXPECT_EQ(a[5], 5.5f);  // the moved-from record keeps its field
  PointText alone = std::move(b.text23);
  EXPECT_EQ(alone, "p/2");
  EXPECT_EQ(b[7], 7.5f);
  PointRecord d;
  d.text23 = "only text";
  PointText fromText = std::move(d.text23);  // a record without fields kept apart
  EXPECT_EQ(fromText, "only text");
  EXPECT_TRUE(d == PointRecord{});

  // Whole records carry both.
  PointRecord e;
  e[9] = 9.5f;
  e.text23 = "e";
  PointRecord f = e;
  EXPECT_TRUE(f == e);
  PointRecord g = std::move(f);
  EXPECT_EQ(g[9], 9.5f);
  EXPECT_EQ(g.text23, "e");
  PointRecord h;
  h.text23 = "h";
  h = e;
  EXPECT_TRUE(h == e);
  h = PointRecord{};
  EXPECT_TRUE(h == PointRecord{});
  EXPECT_EQ(e[9], 9.5f);
}

TEST(PointStore, NotesChangesAcrossBlocks) {
  PointStore s(3000);
  const std::uint64_t me = PointStore::NewTaker();
  (void)s.TakeChanges(me, 2999);  // first take: everything
  s[1023][1] = 1.0f;
  s[2048][1] = 2.0f;
  s.at(5)[1] = 3.0f;
  (void)std::as_const(s)[1500];  // a read notes nothing
  const PointStore::Changes c = s.TakeChanges(me, 2999);
  EXPECT_EQ(c.points, (std::vector<std::size_t>{5, 1023, 2048}));
  EXPECT_EQ(c.from, 3000u);
}

}  // namespace
}  // namespace quirel
