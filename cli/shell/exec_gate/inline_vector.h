// A vector whose first N elements stay in the object itself; once there are more, all of
// them are in the heap. For short lists made often, such as the commands of every line
// the exec gate splits: up to N of them cost no allocation.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tool::shell {

template <typename T, std::size_t N>
class InlineVector {
 public:
  InlineVector() noexcept {}
  // Elements held in place move one by one, those in the heap with it.
  InlineVector(InlineVector&& other) noexcept { take(other); }
  InlineVector& operator=(InlineVector&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  InlineVector(const InlineVector&) = delete;
  InlineVector& operator=(const InlineVector&) = delete;
  ~InlineVector() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  const T* begin() const { return data_; }
  T* end() { return begin() + size_; }
  const T* end() const { return begin() + size_; }
  T& operator[](std::size_t at) { return begin()[at]; }
  const T& operator[](std::size_t at) const { return begin()[at]; }
  T& front() { return *begin(); }
  const T& front() const { return *begin(); }

  // As with std::vector, every element may move: references to them do not outlive it.
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ < N) return *std::construct_at(in_place() + size_++, std::forward<Args>(args)...);
    if (size_ == N) {
      heap_.reserve(2 * N);
      for (std::size_t at = 0; at < N; ++at) heap_.push_back(std::move(in_place()[at]));
    }
    T& added = heap_.emplace_back(std::forward<Args>(args)...);
    if (size_ == N) std::destroy_n(in_place(), N);  // only now: until here they are the elements
    data_ = heap_.data();
    ++size_;
    return added;
  }
  void push_back(T&& element) { emplace_back(std::move(element)); }
  void clear() noexcept {
    if (size_ <= N) std::destroy_n(in_place(), size_);
    heap_.clear();
    size_ = 0;
    data_ = in_place();
  }

 private:
  // `other`'s elements, into this empty vector; `other` is left empty.
  void take(InlineVector& other) noexcept {
    if (other.size_ <= N) {
      std::uninitialized_move_n(other.in_place(), other.size_, in_place());
    } else {
      heap_ = std::move(other.heap_);
      data_ = heap_.data();
    }
    size_ = other.size_;
    other.clear();
  }
  T* in_place() { return elements_; }
  const T* in_place() const { return elements_; }

  union {
    T elements_[N];  // the first size_ of them live, while size_ <= N; made and ended by hand
  };
  std::vector<T> heap_;                          // every element, once size_ > N
  std::size_t size_ = 0;
  // Where the elements are, in place or in the heap: kept at each change, as every
  // element's access asks.
  T* data_ = in_place();
};

}  // namespace tool::shell
