#pragma once
// What a walk over one tree keeps about its names, by the name's pointer (a tree's names come
// from a dictionary, so one pointer stands for one name): open addressing in a table of a
// power of two that doubles, so an entry costs no allocation of its own and a look-up a
// multiplication and a compare or two.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nimbrel {

// TKey is a pointer or a pair of pointers; TValue is value-initialised on insertion.
template <class TKey, class TValue>
class TPointerTable {
 public:
  // KEY's value, and whether it was added just now. The reference lasts until the next key
  // is added.
  std::pair<TValue&, bool> Find(const TKey& key) {
    if (!slots_.empty()) {
      TSlot& s = Probe(key);
      if (s.Used) return {s.Value, false};
      if (2 * (count_ + 1) <= slots_.size()) return Add(s, key);
    }
    Grow();
    return Add(Probe(key), key);
  }

 private:
  struct TSlot {
    bool Used = false;
    TKey Key{};
    TValue Value{};
  };

  static uint64_t Bits(const void* p) { return reinterpret_cast<uintptr_t>(p); }
  template <class A, class B>
  static uint64_t Bits(const std::pair<A, B>& p) {
    return Bits(p.first) * 31 + Bits(p.second);
  }

  TSlot& Probe(const TKey& key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = ((Bits(key) * 0x9E3779B97F4A7C15ull) >> 40) & mask;; i = (i + 1) & mask) {
      TSlot& s = slots_[i];
      if (!s.Used || s.Key == key) return s;
    }
  }

  std::pair<TValue&, bool> Add(TSlot& s, const TKey& key) {
    s.Used = true;
    s.Key = key;
    ++count_;
    return {s.Value, true};
  }

  void Grow() {
    std::vector<TSlot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    for (TSlot& s : old)
      if (s.Used) Probe(s.Key) = std::move(s);
  }

  std::vector<TSlot> slots_;
  size_t count_ = 0;
};

// What was found out about a name, by its text, up to a bound (a test's markup may hold any
// names): the names of one tree are few, and each tree asks about the same ones again. Kept
// per thread by its users.
template <class TValue>
class TNameMemo {
 public:
  // The value for NAME (a NUL-terminated text), from FIND(name) the first time.
  template <class TChar, class TFind>
  TValue Get(const TChar* name, TFind find) {
    if (!name) return find(name);
    const std::string_view key(reinterpret_cast<const char*>(name));
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    TValue value = find(name);
    if (known_.size() < kMaxNames) known_.emplace(key, value);
    return value;
  }

 private:
  static constexpr size_t kMaxNames = 1024;
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, TValue, THash, std::equal_to<>> known_;
};

}  // namespace nimbrel
