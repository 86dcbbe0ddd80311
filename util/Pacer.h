// Lets a costly action run at most once per interval, such as a question to
// the window system from a loop that reaches it thousands of times a second.
#pragma once

#include <chrono>

namespace platform {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit constexpr Pacer(Clock::duration interval) : interval_(interval) {}

  // True when the action may run at now: the first time, or once interval
  // has passed since it last ran. A true answer counts as a run at now.
  bool Due(Clock::time_point now) {
    if (ran_ && now - last_ < interval_) return false;
    ran_ = true;
    last_ = now;
    return true;
  }

  // The next Due is true, whenever it comes.
  void Restart() { ran_ = false; }

 private:
  Clock::duration interval_;
  Clock::time_point last_{};
  bool ran_ = false;
};

}  // namespace platform
