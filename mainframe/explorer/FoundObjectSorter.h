#pragma once
// The order of the found-object list: folders before files always; then by the
// sort column's own value: the name, the type's name or the folder's path
// (without letter case; `descending` gives Z to A), the size or the creation date
// (`descending` 0 lists the largest or newest first, 1 the smallest or oldest).
// Records whose keys are equal keep their order in the store (by handle), so the
// order is total and a list sorted bit by bit (a sorted tail merged in) is the
// same as one sorted at once.
//
// Sorting works on keys taken from each record once and kept with its row: the
// folder flag and the size, the date or the first eleven letters of the text
// (case-folded) packed into three integers, so that most comparisons touch no
// record; texts equal in their first eleven letters are compared in full.
//
// The rows hold store handles; the sorter reads their records under a read view
// that the caller holds for the whole sort. A handle that no longer resolves sorts
// last. The type's name and the folder's path come from the caller, as codes in a
// table of texts (CodeOf, TextTable): the list shows them and sorts by what it
// shows. A row keeps its text's first nine letters and its code, so rows of one
// text (a folder of JPEGs) compare no text at all.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/store/FoundObjectStore.h"

class CFoundObjectSorter {
 public:
  // The keys are the list's column numbers.
  enum Key : int { kByName = 0, kBySize = 1, kByType = 2, kByDate = 3, kByFolder = 4 };
  // The texts of the type or folder column, each with a code of its own, given in
  // the order they are first seen: equal codes are equal texts.
  class TextTable {
   public:
    std::uint32_t Code(std::u16string_view text);
    std::u16string_view Text(std::uint32_t code) const;

   private:
    std::unordered_map<std::u16string, std::uint32_t> codes_;
    std::deque<std::u16string> texts_;
  };
  // The code (in the caller's table) of the text a record shows in the type or
  // folder column.
  using CodeOf = std::function<std::uint32_t(const FoundObject&)>;

  // A row of the list: a record's handle with its sort key.
  struct Row {
    std::uint64_t k0 = ~std::uint64_t(0);
    std::uint64_t k1 = ~std::uint64_t(0);
    std::uint64_t k2 = ~std::uint64_t(0);
    std::int64_t handle = -1;
  };

  // The list's rows: a deque, so that a list growing to millions of rows never
  // moves (and faults in) its whole array at once.
  using Rows = std::deque<Row>;

  CFoundObjectSorter() = default;
  CFoundObjectSorter(int column, bool descending, CodeOf code = {}, const TextTable* texts = nullptr)
      : key_(KeyOfColumn(column)), descending_(descending), code_(std::move(code)), texts_(texts) {}

  // The key a list column sorts by: its own (an unknown column sorts by name).
  static int KeyOfColumn(int column) { return column >= kByName && column <= kByFolder ? column : kByName; }
  // Whether a key compares texts (name, type, folder); the others compare numbers.
  static bool IsTextKey(int key) { return key != kBySize && key != kByDate; }
  // Whether the order of a key and direction runs from the least value up (A to Z,
  // the smallest, the oldest): the order a header's sort indicator shows.
  static bool IsAscending(int key, bool descending) { return IsTextKey(key) ? !descending : descending; }
  int GetKey() const { return key_; }
  bool Descending() const { return descending_; }

  // The row of a record (null: a handle that no longer resolves).
  Row MakeRow(const FoundObject* record, std::int64_t handle) const;
  // True when row a comes before row b (their records read on a tie of the keys).
  bool RowLess(const FoundObjectStore::ReadView& view, const Row& a, const Row& b) const;
  // True when record a (handle ha) comes before record b (handle hb).
  bool Less(const FoundObject* a, std::int64_t ha, const FoundObject* b, std::int64_t hb) const;

  // Takes every row's key anew and sorts them all.
  void SortAll(const FoundObjectStore::ReadView& view, Rows& rows) const;
  // The first `sorted` rows are in order with their keys: takes the keys of the
  // rest, sorts it and merges it in (a binary search per new row over the kept
  // keys for a short tail, one walk along them for a long one) with one pass of
  // moves, so that a long sorted list takes a short tail cheaply.
  // The first `keyed` rows of the tail have their keys already (taken when they
  // were added, with this sorter's key and direction).
  void MergeTail(const FoundObjectStore::ReadView& view, Rows& rows, std::size_t sorted,
                 std::size_t keyed = 0) const;
  // Sorts handles (tests and callers without rows).
  void SortAll(const FoundObjectStore::ReadView& view, std::vector<std::int64_t>& handles) const;
  // Sorts records given with their handles (the tree's folders).
  void SortRecords(std::vector<std::pair<const FoundObject*, std::int64_t>>& records) const;

  // Compares two names without letter case, unit by unit on their case folding:
  // negative, 0 or positive.
  static int CompareNames(std::u16string_view a, std::u16string_view b);

 private:
  bool KeyLess(const Row& a, const FoundObject* ra, const Row& b, const FoundObject* rb) const;
  void SortRows(const FoundObjectStore::ReadView& view, std::vector<Row>& rows) const;
  // Whether the key is a coded text (type, folder) that the caller's table gives.
  bool Coded() const { return (key_ == kByType || key_ == kByFolder) && code_ && texts_; }

  int key_ = kByName;
  bool descending_ = false;
  CodeOf code_;
  const TextTable* texts_ = nullptr;
};
