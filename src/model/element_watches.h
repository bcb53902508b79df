#pragma once
// Watches an observable list and the property changes of each of its elements, with exactly one
// connection per element: an added element is watched when it is added, a removed one is let go
// when it is removed. A list filled one element at a time therefore costs one connection per
// element, where re-watching the whole list on each change would cost the square of its length.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/observable.h"
#include "model/observable_vector.h"
#include "model/observer_list.h"

namespace ZorvWeb {

template <class T>
class ElementWatches {
 public:
  using ListHandler = std::function<void(VectorChange, std::size_t index)>;

  ElementWatches() = default;
  ElementWatches(const ElementWatches&) = delete;
  ElementWatches& operator=(const ElementWatches&) = delete;

  // From now on `on_element` gets the property names every element of `list` raises, and
  // `on_list` runs after each change of the list itself (once the elements are watched).
  // Replaces whatever was watched before; a null list watches nothing.
  void Watch(const VectorPtr<T>& list, Observable::PropertyHandler on_element, ListHandler on_list = {}) {
    Stop();
    list_ = list;
    if (!list_) return;
    on_element_ = std::move(on_element);
    on_list_ = std::move(on_list);
    list_watch_ = list_->OnVectorChanged([this](VectorChange change, std::size_t index) {
      Follow(change, index);
      if (on_list_) on_list_(change, index);
    });
    Resync();
  }

  void Stop() {
    list_watch_.Disconnect();
    entries_.clear();
    list_.reset();
  }

  // How many element connections were made since this object was built; a test reads it to
  // see that a list of n costs n, not n².
  std::size_t ConnectionsMade() const { return made_; }

 private:
  struct Entry {
    const T* element = nullptr;
    ScopedConnection connection;
  };

  Entry Connect(const std::shared_ptr<T>& element) {
    Entry e;
    e.element = element.get();
    if (element) {
      e.connection = element->OnPropertyChanged(on_element_);
      ++made_;
    }
    return e;
  }

  // Whether the entry at `i` is the list's element there (past the end counts as yes).
  bool Matches(std::size_t i) const {
    return i >= entries_.size() || entries_[i].element == list_->GetAt(i).get();
  }

  // One change, one element. A change made from inside another list handler reaches this one
  // out of order; the sizes or the neighbours then disagree and the whole list is taken again.
  void Follow(VectorChange change, std::size_t index) {
    const std::size_t size = list_->Size();
    const auto at = [this](std::size_t i) { return entries_.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (change) {
      case VectorChange::Inserted:
        if (entries_.size() + 1 == size && index < size) {
          entries_.insert(at(index), Connect(list_->GetAt(index)));
          if (Matches(index + 1)) return;
        }
        break;
      case VectorChange::Removed:
        if (entries_.size() == size + 1 && index < entries_.size()) {
          entries_.erase(at(index));
          if (Matches(index)) return;
        }
        break;
      case VectorChange::Changed:
        if (entries_.size() == size && index < size) {
          if (!Matches(index)) entries_[index] = Connect(list_->GetAt(index));
          return;
        }
        break;
      case VectorChange::Reset:
        break;
    }
    Resync();
  }

  // Every element again, keeping the order of the list.
  void Resync() {
    entries_.clear();
    entries_.reserve(list_->Size());
    for (const auto& element : *list_) entries_.push_back(Connect(element));
  }

  VectorPtr<T> list_;
  Observable::PropertyHandler on_element_;
  ListHandler on_list_;
  ScopedConnection list_watch_;
  std::vector<Entry> entries_;  // one per element, in the list's order
  std::size_t made_ = 0;
};

}  // namespace ZorvWeb
