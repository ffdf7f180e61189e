// Record dispatch by table: a player lists (record type, handler) pairs in
// any order; the table is sorted and checked for repeated types when it is
// compiled, and finds a record's handler by binary search.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace vellumark::metafile {

template <class Key, class Fn>
struct RecordHandler {
  Key Type;
  Fn Handler;
};

template <class Key, class Fn, size_t N>
class RecordTable {
 public:
  constexpr explicit RecordTable(const RecordHandler<Key, Fn> (&entries)[N]) {
    std::copy(entries, entries + N, Entries.begin());
    std::sort(Entries.begin(), Entries.end(), [](const auto& a, const auto& b) { return a.Type < b.Type; });
    for (size_t i = 1; i < N; ++i)
      if (Entries[i - 1].Type == Entries[i].Type) throw "a record type has two handlers";
  }

  // The handler of `type`, or null for a record the player skips.
  constexpr Fn Find(Key type) const {
    const auto at =
        std::lower_bound(Entries.begin(), Entries.end(), type, [](const auto& entry, Key t) { return entry.Type < t; });
    return at != Entries.end() && at->Type == type ? at->Handler : nullptr;
  }

 private:
  std::array<RecordHandler<Key, Fn>, N> Entries{};
};

// Builds a table from a braced list: MakeRecordTable<uint16_t, Handler>({{type, &Player::Handler}, ...}).
template <class Key, class Fn, size_t N>
constexpr RecordTable<Key, Fn, N> MakeRecordTable(const RecordHandler<Key, Fn> (&entries)[N]) {
  return RecordTable<Key, Fn, N>(entries);
}

}  // namespace vellumark::metafile
