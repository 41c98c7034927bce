#include "prtmgr/events/response_ring.h"

#include <algorithm>

namespace ulvermon {

void CResponseRing::Write(ByteView bytes) {
  platform::Locked locked(lock_);
  if (closed_) return;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  changed_.NotifyAll();
}

void CResponseRing::Flush() {
  platform::Locked locked(lock_);
  bytes_.clear();
  flushed_ = true;
  changed_.NotifyAll();
}

void CResponseRing::Open() {
  platform::Locked locked(lock_);
  closed_ = false;
}

void CResponseRing::Close() {
  platform::Locked locked(lock_);
  closed_ = true;
  Flush();
}

bool CResponseRing::BeginResponse() {
  platform::Locked locked(lock_);
  changed_.WaitFor(lock_, kInfinite, [this] { return closed_ || !bytes_.empty(); });
  flushed_ = closed_;
  return !closed_;
}

size_t CResponseRing::Count() const {
  platform::Locked locked(lock_);
  return flushed_ ? 0 : bytes_.size();
}

Bytes CResponseRing::Peek(size_t offset, size_t count) const {
  platform::Locked locked(lock_);
  const size_t stored = Count();
  if (offset >= stored) return {};
  const auto first = bytes_.begin() + offset;
  return {first, first + std::min(count, stored - offset)};
}

Bytes CResponseRing::Consume(size_t count) {
  platform::Locked locked(lock_);
  Bytes taken = Peek(0, count);
  bytes_.erase(bytes_.begin(), bytes_.begin() + taken.size());
  return taken;
}

bool CResponseRing::WaitBeyond(size_t count, uint32_t ms) {
  platform::Locked locked(lock_);
  return changed_.WaitFor(lock_, ms, [&] { return flushed_ || bytes_.size() > count; }) && !flushed_;
}

bool CResponseRing::WaitForCount(uint64_t count) {
  platform::Locked locked(lock_);
  while (Count() < count) {
    if (!WaitBeyond(Count(), kSilenceMs)) return false;
  }
  return true;
}

std::optional<size_t> CResponseRing::MeasureText() {
  platform::Locked locked(lock_);
  for (size_t scanned = 0; WaitBeyond(scanned, kSilenceMs); scanned = bytes_.size()) {
    const auto nul = std::find(bytes_.begin() + scanned, bytes_.end(), 0);
    if (nul != bytes_.end()) return nul - bytes_.begin() + 1;
  }
  return std::nullopt;
}

}  // namespace ulvermon
