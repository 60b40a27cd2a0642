// Undoes a step of a set-up unless the whole set-up succeeded.
#pragma once

#include <utility>

namespace platform {

template <typename Undo>
class ScopeGuard {
 public:
  explicit ScopeGuard(Undo undo) : undo_(std::move(undo)) {}
  ~ScopeGuard() {
    if (armed_) undo_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The set-up succeeded: the step stays.
  void Keep() { armed_ = false; }

 private:
  Undo undo_;
  bool armed_ = true;
};

}  // namespace platform
