#include "prtmgr/send/command_analyzer.h"

#include <algorithm>

#include "base/control_codes.h"
#include "prtmgr/send/command_forms.h"

namespace ulvermon {
namespace {

uint8_t TakeByte(std::span<const uint8_t>& rest) {
  const uint8_t byte = rest.front();
  rest = rest.subspan(1);
  return byte;
}

}  // namespace

LeadByteClass CCommandAnalyzer::ClassifyLeadByte(uint8_t byte) {
  switch (byte) {
    case prefix::kDle:
    case prefix::kEsc:
    case prefix::kFs:
    case prefix::kGs:
    case prefix::kUs:
      return LeadByteClass::Prefix;
    default:
      const bool control = (byte >= '\b' && byte <= '\r') || byte == kPageMark || byte == 0x18 || byte == 0x1E;
      return control ? LeadByteClass::Control : LeadByteClass::Text;
  }
}

Analysis CCommandAnalyzer::Analyze(std::span<const uint8_t> buffer) {
  if (buffer.empty()) return {AnalyzeResult::NoInput, CommandKind::Plain, 0};
  const bool wasSkipping = phase_ == Phase::FinalData;
  for (auto rest = buffer; !rest.empty();) {
    if (const auto result = Advance(rest)) {
      const Analysis analysis{*result, kind_, buffer.size() - rest.size()};
      Reset();
      return analysis;
    }
  }
  return {wasSkipping ? AnalyzeResult::Complete : AnalyzeResult::Incomplete, CommandKind::Plain, buffer.size()};
}

std::optional<AnalyzeResult> CCommandAnalyzer::Advance(std::span<const uint8_t>& rest) {
  switch (phase_) {
    case Phase::Idle:
      return ReadLeadByte(rest);
    case Phase::SecondByte:
      return ReadSecondByte(rest);
    case Phase::Parameters:
      return ReadParameter(rest);
    case Phase::UnitData:
    case Phase::FinalData:
      return SkipData(rest);
    case Phase::Terminator:
      return FindTerminator(rest);
  }
  return AnalyzeResult::Unrecognised;
}

std::optional<AnalyzeResult> CCommandAnalyzer::ReadLeadByte(std::span<const uint8_t>& rest) {
  const uint8_t byte = TakeByte(rest);
  if (ClassifyLeadByte(byte) != LeadByteClass::Prefix) {
    kind_ = byte == kPageMark ? CommandKind::PageMark : CommandKind::Plain;
    return AnalyzeResult::Complete;
  }
  prefix_ = byte;
  phase_ = Phase::SecondByte;
  return std::nullopt;
}

std::optional<AnalyzeResult> CCommandAnalyzer::ReadSecondByte(std::span<const uint8_t>& rest) {
  row_ = FindCommand(prefix_, TakeByte(rest));
  return row_ ? Expect(Measure()) : AnalyzeResult::Unrecognised;
}

std::optional<AnalyzeResult> CCommandAnalyzer::ReadParameter(std::span<const uint8_t>& rest) {
  parameters_[parameterCount_++] = rest.front();
  const CommandTail tail = Measure();
  if (tail.shape != CommandTail::Shape::UnknownBefore) rest = rest.subspan(1);
  return Expect(tail);
}

std::optional<AnalyzeResult> CCommandAnalyzer::SkipData(std::span<const uint8_t>& rest) {
  const auto skipped = static_cast<uint32_t>(std::min<size_t>(pending_, rest.size()));
  rest = rest.subspan(skipped);
  pending_ -= skipped;
  if (pending_ > 0) return std::nullopt;
  if (phase_ == Phase::FinalData) return AnalyzeResult::Complete;
  phase_ = Phase::Parameters;
  return std::nullopt;
}

std::optional<AnalyzeResult> CCommandAnalyzer::FindTerminator(std::span<const uint8_t>& rest) {
  while (!rest.empty()) {
    if (TakeByte(rest) == terminator_ && --terminatorsLeft_ == 0) return AnalyzeResult::Complete;
  }
  return std::nullopt;
}

CommandTail CCommandAnalyzer::Measure() const {
  return row_->form({std::span(parameters_).first(parameterCount_), row_->length, unitsDone_});
}

std::optional<AnalyzeResult> CCommandAnalyzer::Expect(const CommandTail& tail) {
  using Shape = CommandTail::Shape;
  kind_ = tail.kind;
  switch (tail.shape) {
    case Shape::Parameter:
      phase_ = Phase::Parameters;
      break;
    case Shape::Data:
      if (tail.length == 0) return AnalyzeResult::Complete;
      phase_ = Phase::FinalData;
      pending_ = tail.length;
      break;
    case Shape::Unit:
      phase_ = Phase::UnitData;
      pending_ = tail.length;
      parameterCount_ = tail.kept;
      ++unitsDone_;
      break;
    case Shape::Terminated:
      phase_ = Phase::Terminator;
      terminator_ = tail.terminator;
      terminatorsLeft_ = tail.length;
      break;
    case Shape::UnknownBefore:
    case Shape::Unknown:
      return AnalyzeResult::Unrecognised;
  }
  return std::nullopt;
}

}  // namespace ulvermon
