#include "netio/shared_buffer.h"

#include <new>
#include <utility>

namespace ulvermon::netio {

CSharedBuffer CSharedBuffer::Create(std::span<const uint8_t> bytes) { return ConcatData(bytes, {}); }

CSharedBuffer CSharedBuffer::ConcatData(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  CSharedBuffer buffer;
  buffer.length_ = first.size() + second.size();
  if (buffer.length_ == 0) return {};
  try {
    auto block = std::make_shared<uint8_t[]>(buffer.length_);
    std::ranges::copy(second, std::ranges::copy(first, block.get()).out);
    buffer.block_ = std::move(block);
  } catch (const std::bad_alloc&) {
    return {};
  }
  return buffer;
}

CSharedBuffer CSharedBuffer::Concat(CSharedBuffer& first, CSharedBuffer& second) {
  CSharedBuffer joined = first.empty() ? second : second.empty() ? first : ConcatData(first, second);
  first.Release();
  second.Release();
  return joined;
}

}  // namespace ulvermon::netio
