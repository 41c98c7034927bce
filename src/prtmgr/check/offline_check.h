#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/bytes.h"

namespace ulvermon {

class CheckChannel;
class CStatusEventManager;

// The steps of one run of the device check that deal with a printer which may be off line, or stuck in the middle of a
// command. They use real-time commands, which a printer obeys in any state, and post what they read of an off-line
// printer to the status event manager.
class OfflineCheck {
 public:
  struct Reports {
    std::function<void()> offline;        // the printer answers, but is off line
    std::function<void()> powerRestored;  // while its state was being read; called on a delivery thread
  };

  OfflineCheck(const CheckChannel& channel, CStatusEventManager& statusEvents, Reports reports)
      : channel_(channel), statusEvents_(statusEvents), reports_(std::move(reports)) {}

  // Gets the printer to answer, for as long as it has power and takes bytes. Of one that is off line, reads why.
  bool CheckOffline();

  // Cancels and clears the printer after a failed step, and reads its state again. False when a command did not go out.
  bool AfterCare();

  // Whether the printer gave the answers after which a failed run is worth repeating.
  bool AnsweredStatus() const { return answeredStatus_; }
  // Whether the port, with power, did not take the off-line request: a fault of the port, which may pass unreported.
  bool RequestUnsent() const { return requestUnsent_; }

 private:
  bool WakePrinter();
  void ReadOfflineIdentity() const;
  void GetOfflineState();
  void RecoverACError(ByteView powerState) const;

  const CheckChannel& channel_;
  CStatusEventManager& statusEvents_;
  const Reports reports_;
  bool answeredStatus_ = false;
  bool requestUnsent_ = false;
};

}  // namespace ulvermon
