#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/condition.h"
#include "platform/event.h"
#include "platform/lock.h"

namespace ulvermon {

// A device that several threads use at once while another may close it. A thread holds a Lease for each use; closing
// turns new users away, tells the present ones to give up, and waits for them before the device goes.
//
// Install and Close belong to one thread at a time, which holds no lease. The lock here is a leaf.
template <class Device>
class SharedDevice {
 public:
  // Empty when there was no device.
  class [[nodiscard]] Lease {
   public:
    explicit Lease(SharedDevice& shared) : shared_(shared) {
      platform::Locked locked(shared_.lock_);
      device_ = shared_.device_.get();
      if (device_) ++shared_.leases_;
    }

    ~Lease() {
      if (!device_) return;
      platform::Locked locked(shared_.lock_);
      if (--shared_.leases_ == 0) shared_.unused_.NotifyAll();
    }

    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return device_ != nullptr; }
    Device* operator->() const { return device_; }
    Device& operator*() const { return *device_; }

    // Set when a close waits for this lease.
    const platform::Event& Recalled() const { return shared_.recalled_; }

   private:
    SharedDevice& shared_;
    Device* device_;
  };

  Lease Use() { return Lease(*this); }

  bool IsOpen() const {
    platform::Locked locked(lock_);
    return device_ != nullptr;
  }

  // Only while closed. False for null.
  bool Install(std::unique_ptr<Device> device) {
    platform::Locked locked(lock_);
    device_ = std::move(device);
    return device_ != nullptr;
  }

  void Close() {
    std::unique_ptr<Device> leaving;  // destroyed after the lock is released
    platform::Locked locked(lock_);
    leaving = std::move(device_);
    recalled_.Set();
    unused_.WaitFor(lock_, kInfinite, [this] { return leases_ == 0; });
    recalled_.Reset();
  }

 private:
  mutable platform::Lock lock_;
  platform::Condition unused_;
  platform::Event recalled_;
  std::unique_ptr<Device> device_;
  uint32_t leases_ = 0;
};

}  // namespace ulvermon
