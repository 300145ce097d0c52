// Root writes through file permissions, so a test run as root cannot meet a
// read-only folder the way a player does. For the life of an AsPlayer the
// calling thread works without those powers (override of read, write and
// search permissions, and of ownership checks); they come back afterwards.
// An ordinary user has none of them, and nothing changes.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace test_common {

class AsPlayer {
 public:
  AsPlayer() {
    if (::geteuid() != 0) return;
    head_.version = _LINUX_CAPABILITY_VERSION_3;
    head_.pid = 0;
    if (::syscall(SYS_capget, &head_, saved_) != 0) {
      ok_ = false;
      return;
    }
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    ok_ = dropped_ = ::syscall(SYS_capset, &head_, lowered) == 0;
  }
  ~AsPlayer() {
    if (dropped_) ::syscall(SYS_capset, &head_, saved_);
  }
  AsPlayer(const AsPlayer&) = delete;
  AsPlayer& operator=(const AsPlayer&) = delete;

  // False when root's powers could not be set aside (the test cannot run).
  bool ok() const { return ok_; }

 private:
  __user_cap_header_struct head_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = true, dropped_ = false;
};

}  // namespace test_common
