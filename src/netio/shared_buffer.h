#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ulvermon::netio {

// A handle to immutable bytes. Copying the handle shares the bytes, and handles to the same bytes may be copied and
// released on different threads at once. The empty buffer owns nothing; it is also the answer when memory runs out.
class CSharedBuffer {
 public:
  CSharedBuffer() = default;

  static CSharedBuffer Create(std::span<const uint8_t> bytes);
  static CSharedBuffer ConcatData(std::span<const uint8_t> first, std::span<const uint8_t> second);
  // Leaves both empty. When only one of them holds bytes, the result shares those.
  static CSharedBuffer Concat(CSharedBuffer& first, CSharedBuffer& second);
  void Release() { block_.reset(); }

  // A contiguous range, so a buffer converts to a span.
  const uint8_t* data() const { return block_.get(); }
  size_t size() const { return block_ ? length_ : 0; }
  bool empty() const { return !block_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  std::span<const uint8_t> Bytes() const { return {data(), size()}; }

  friend bool operator==(const CSharedBuffer& a, const CSharedBuffer& b) { return std::ranges::equal(a, b); }

 private:
  std::shared_ptr<const uint8_t[]> block_;
  size_t length_ = 0;  // meaningful only with a block
};

}  // namespace ulvermon::netio
