#pragma once
// An observable list of shared model objects, the element type of every model collection.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/observer_list.h"

namespace ZorvWeb {

enum class VectorChange { Reset, Inserted, Removed, Changed };

template <class T>
class ObservableVector {
 public:
  using Ptr = std::shared_ptr<T>;
  using Handler = std::function<void(VectorChange, std::size_t index)>;

  ObservableVector() = default;
  explicit ObservableVector(std::vector<Ptr> items) : items_(std::move(items)) {}
  ObservableVector(const ObservableVector&) = delete;
  ObservableVector& operator=(const ObservableVector&) = delete;

  std::size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const Ptr& GetAt(std::size_t i) const { return items_.at(i); }
  const std::vector<Ptr>& Items() const { return items_; }
  // Room for `n` elements in all; raises nothing.
  void Reserve(std::size_t n) { items_.reserve(n); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  void Append(Ptr p) {
    items_.push_back(std::move(p));
    changed_(VectorChange::Inserted, items_.size() - 1);
  }
  void InsertAt(std::size_t i, Ptr p) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(p));
    changed_(VectorChange::Inserted, i);
  }
  void RemoveAt(std::size_t i) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    changed_(VectorChange::Removed, i);
  }
  void SetAt(std::size_t i, Ptr p) {
    items_.at(i) = std::move(p);
    changed_(VectorChange::Changed, i);
  }
  void Clear() {
    items_.clear();
    changed_(VectorChange::Reset, 0);
  }
  // Position of `p` in the list, or -1.
  std::ptrdiff_t IndexOf(const T* p) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == p) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }

  Connection OnVectorChanged(Handler h) { return changed_.Connect(std::move(h)); }

 private:
  std::vector<Ptr> items_;
  ObserverList<VectorChange, std::size_t> changed_;
};

template <class T>
using VectorPtr = std::shared_ptr<ObservableVector<T>>;

template <class T>
VectorPtr<T> MakeVector(std::vector<std::shared_ptr<T>> items = {}) {
  return std::make_shared<ObservableVector<T>>(std::move(items));
}

// The copying setter of the model: same object does nothing; otherwise the stored vector is
// emptied and refilled in order, so it stays the same object and its own events fire.
template <class T>
bool CopyInto(ObservableVector<T>& stored, const ObservableVector<T>* given) {
  if (given == nullptr || given == &stored) return false;
  const std::vector<std::shared_ptr<T>> snapshot = given->Items();
  stored.Clear();
  stored.Reserve(snapshot.size());  // a list of thousands of profiles, not twice its room
  for (const auto& p : snapshot) stored.Append(p);
  return true;
}

}  // namespace ZorvWeb
