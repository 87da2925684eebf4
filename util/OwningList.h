#pragma once
// The ordered lists of the model that own their items (sections, messages, questions,
// mark profiles): one checked implementation. Delete and the lookup by number or id are
// there for the lists that offer them.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/Errors.h"
#include "util/TextTools.h"

namespace nimbrel {

// Destroys an item only while the list's flag says the list owns its items, for lists
// that also hold items owned elsewhere. The flag is read when the item is removed.
template <class T>
struct TDeleteWhenOwned {
  const bool* owns = nullptr;
  void operator()(T* item) const {
    if (*owns) delete item;
  }
};

template <class T, class Deleter = std::default_delete<T>>
class TOwningList {
 public:
  using TEntry = std::unique_ptr<T, Deleter>;

  TOwningList() = default;
  TOwningList(const TOwningList&) = delete;
  TOwningList& operator=(const TOwningList&) = delete;

  int32_t Add(TEntry item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  // A position outside 0 .. Count fails with EListError.
  void Insert(int32_t position, TEntry item) {
    if (position < 0 || position > Count()) throw EListError(position);
    items_.insert(items_.begin() + position, std::move(item));
  }
  // The list is empty before its items are destroyed.
  void Clear() {
    std::vector<TEntry> removed;
    removed.swap(items_);
  }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A position outside the list fails with EListError.
  T* Items(int32_t i) const {
    if (i < 0 || i >= Count()) throw EListError(i);
    return items_[i].get();
  }

 protected:
  ~TOwningList() = default;

  // A position outside the list fails with EListError. The item leaves the list before
  // it is destroyed.
  void Delete(int32_t position) {
    if (position < 0 || position >= Count()) throw EListError(position);
    TEntry removed = std::move(items_[position]);
    items_.erase(items_.begin() + position);
  }

  const std::vector<TEntry>& Entries() const { return items_; }

  // A decimal text n gives n - 1 when 1 <= n <= Count, else -1; otherwise the position of
  // the first item whose Id equals the text exactly, or -1.
  int32_t FindByNumberOrId(const std::string& text) const {
    if (IsDecimalInteger(text)) {
      const auto n = TryStrToInt(text);
      return n && *n >= 1 && *n <= Count() ? *n - 1 : -1;
    }
    for (int32_t i = 0; i < Count(); ++i)
      if (items_[i]->Id == text) return i;
    return -1;
  }

 private:
  std::vector<TEntry> items_;
};

}  // namespace nimbrel
