#include "prtmgr/send/printer_answers.h"

#include <algorithm>

#include "logging/log.h"
#include "modeldb/model_database.h"
#include "prtmgr/event_ids.h"
#include "prtmgr/printer_commands.h"

namespace ulvermon {
namespace {

// Values of "ProcessID" / "Type".
constexpr int32_t kEchoesProcessId = 0;
constexpr int32_t kAnswersStatusByte = 1;

}  // namespace

void PrinterAnswers::AwaitCheck(const CModelDatabase& model) {
  Await(Awaited::Check);
  modelId_ = model.GetModelID();
  ++checksOwed_;
}

std::optional<Bytes> PrinterAnswers::AwaitProcessId(const CModelDatabase& model, uint32_t key) {
  const auto type = model.GetNumber(u"ProcessID", u"Type");
  if (type == kEchoesProcessId) {
    Await(Awaited::ProcessId);
    const auto& id = expectedProcessId_ = CModelDatabase::EncodeBase92(key);
    return Bytes{0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, id[0], id[1], id[2], id[3]};
  }
  if (type == kAnswersStatusByte) {
    Await(Awaited::StatusByte);
    return Bytes{0x1D, 0x72, 0x01};
  }
  return std::nullopt;
}

void PrinterAnswers::OnAnswer(uint32_t eventId, ByteView data) {
  if (eventId == event_id::kByteAnswer) OnByteAnswer(ByteAt(data, 0));
  if (eventId == event_id::kProcessId) OnProcessIdReply(data);
}

void PrinterAnswers::Await(Awaited awaited) {
  awaited_ = awaited;
  answered_ = false;
}

void PrinterAnswers::OnByteAnswer(uint8_t answer) {
  const bool answersCheck = checksOwed_ > 0 && (answer == modelId_ || answer == kModelIdIsText);
  if (answersCheck) --checksOwed_;

  if (awaited_ == Awaited::Check) {
    WaitSendToPrinterCheck();
  } else if (awaited_ == Awaited::StatusByte && !answersCheck) {
    checksOwed_ = 0;
    answered_ = true;
  }
}

void PrinterAnswers::WaitSendToPrinterCheck() {
  const CLogFrontUser logUser;
  WriteLog(kLogDetail, u"--,,,WaitSendToPrinterCheck,SendEvent,SendToprinterCheckOK");
  answered_ = true;
}

void PrinterAnswers::OnProcessIdReply(ByteView data) {
  if (awaited_ != Awaited::ProcessId) return;
  if (std::ranges::equal(Slice(data, 0, expectedProcessId_.size()), expectedProcessId_)) answered_ = true;
}

}  // namespace ulvermon
