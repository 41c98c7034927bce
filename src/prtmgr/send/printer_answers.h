#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace ulvermon {

class CModelDatabase;

// Matches the printer's answers with the one request that the job at the head of the queue waits for.
//
// Some models confirm a page with a single byte, which arrives as the same event as the answer to a check. A printer
// that was off line answers all the checks it has stored in one burst, so those still owed are counted and their
// answers put aside. The printer answers in order: once it has confirmed a page, the rest of them were lost.
//
// Not locked: the send queue's lock guards it.
class PrinterAnswers {
 public:
  // Each is called before its request is written, and forgets any earlier answer.
  void AwaitCheck(const CModelDatabase& model);
  // Answers the request to write; nothing for a model that cannot confirm what it has printed.
  std::optional<Bytes> AwaitProcessId(const CModelDatabase& model, uint32_t key);
  void StopWaiting() { Await(Awaited::Nothing); }

  bool Answered() const { return answered_; }

  void OnAnswer(uint32_t eventId, ByteView data);

 private:
  enum class Awaited { Nothing, Check, ProcessId, StatusByte };

  void Await(Awaited awaited);
  void OnByteAnswer(uint8_t answer);
  void WaitSendToPrinterCheck();
  void OnProcessIdReply(ByteView data);

  Awaited awaited_ = Awaited::Nothing;
  bool answered_ = false;
  std::array<uint8_t, 4> expectedProcessId_{};
  std::optional<int32_t> modelId_;
  uint64_t checksOwed_ = 0;
};

}  // namespace ulvermon
