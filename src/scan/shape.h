#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

/// What drawing records share: an outline, a row table, a block. A shape counts the
/// references to it itself, so that a reference is one pointer and a record stays small.
class Shape {
 public:
  Shape() = default;
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  virtual ~Shape() = default;

 private:
  template <class T>
  friend class ShapeRef;
  mutable std::atomic<std::size_t> references{0};
};

/// A counted reference to a shape of type T, or to none; the last one deletes it. Copies
/// may be made and dropped on several threads at once.
template <class T>
class ShapeRef {
 public:
  ShapeRef() = default;
  ShapeRef(std::nullptr_t) {}
  ShapeRef(const ShapeRef& other) : ShapeRef(other.shape) {}
  ShapeRef(ShapeRef&& other) noexcept : shape(std::exchange(other.shape, nullptr)) {}
  template <class U>
  ShapeRef(const ShapeRef<U>& other) : ShapeRef(other.get()) {}
  template <class U>
  ShapeRef(ShapeRef<U>&& other) noexcept : shape(other.release()) {}
  ~ShapeRef() { reset(); }

  ShapeRef& operator=(ShapeRef other) noexcept {
    std::swap(shape, other.shape);
    return *this;
  }

  /// A new T made of `args`, held by the reference returned.
  template <class... Args>
  static ShapeRef make(Args&&... args) {
    return ShapeRef(new T(std::forward<Args>(args)...));
  }

  T* get() const { return shape; }
  T& operator*() const { return *shape; }
  T* operator->() const { return shape; }
  explicit operator bool() const { return shape != nullptr; }
  bool operator==(const ShapeRef& other) const { return shape == other.shape; }
  bool operator!=(const ShapeRef& other) const { return shape != other.shape; }

  void reset() {
    // The last reference sees every write of the others before it deletes.
    if (shape && shape->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shape;
    shape = nullptr;
  }

  /// A reference to the same shape as the derived type U, which it must be.
  template <class U>
  ShapeRef<U> as() const {
    return ShapeRef<U>(static_cast<U*>(shape));
  }

 private:
  template <class U>
  friend class ShapeRef;
  explicit ShapeRef(T* counted) : shape(counted) {
    if (shape) shape->references.fetch_add(1, std::memory_order_relaxed);
  }
  /// The shape, handed on to a reference of a related type with its count.
  T* release() { return std::exchange(shape, nullptr); }
  T* shape = nullptr;
};
