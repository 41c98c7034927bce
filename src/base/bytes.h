/*
 * Gives the code one vocabulary for raw bytes: an owning vector, and views that neither own nor
 * copy. The readers go through Slice, so an offset or a count beyond the end yields a short or
 * empty view and then no value, never a read outside the buffer. The writers append to a vector,
 * and the image helpers expose an object's own memory. A view is good only while the storage
 * behind it stays where it is.
 */
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ulvermon {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

// The part of [offset, offset + count) that lies inside `bytes`.
constexpr ByteView Slice(ByteView bytes, size_t offset, size_t count = SIZE_MAX) {
  // Tested first so that the subtraction below cannot wrap. The count is compared with what
  // remains instead of being added to the offset, which would overflow for SIZE_MAX. Of 10 bytes,
  // offset 8 and count 4 give 2.
  if (offset >= bytes.size()) return {};
  return bytes.subspan(offset, count < bytes.size() - offset ? count : bytes.size() - offset);
}

// A byte that is not there reads as 0.
constexpr uint8_t ByteAt(ByteView bytes, size_t offset) { return offset < bytes.size() ? bytes[offset] : 0; }

template <std::integral T>
constexpr std::optional<T> ReadLittleEndian(ByteView bytes, size_t offset = 0) {
  bytes = Slice(bytes, offset, sizeof(T));
  if (bytes.size() < sizeof(T)) return std::nullopt;
  uint64_t value = 0;
  // Starts at the last byte, the most significant: 34 12 becomes 0x12, then 0x1234. ReadBigEndian
  // would make 0x3412 of the same two.
  for (size_t i = sizeof(T); i-- > 0;) value = value << 8 | bytes[i];
  return static_cast<T>(value);
}

template <std::integral T>
constexpr std::optional<T> ReadBigEndian(ByteView bytes, size_t offset = 0) {
  bytes = Slice(bytes, offset, sizeof(T));
  if (bytes.size() < sizeof(T)) return std::nullopt;
  uint64_t value = 0;
  for (uint8_t byte : bytes) value = value << 8 | byte;
  return static_cast<T>(value);
}

// `bytes` must not be a view into `out`, since the insertion may move the storage that it points
// to.
inline void Append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

template <std::integral T>
void AppendLittleEndian(Bytes& out, T value) {
  // Widening to unsigned 64 bits first keeps the shifts well defined for negative values: an
  // int16_t of -2 is written as FE FF.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

template <std::integral T>
void AppendBigEndian(Bytes& out, T value) {
  for (size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

inline Bytes ToBytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

inline ByteView AsBytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

inline std::string_view AsChars(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// An object's image in memory, which is little-endian wherever we run.
template <class T>
requires std::is_trivially_copyable_v<T> ByteView ImageOf(const T& object) {
  return {reinterpret_cast<const uint8_t*>(&object), sizeof(T)};
}

template <class T>
requires std::is_trivially_copyable_v<T> MutableByteView MutableImageOf(T& object) {
  return {reinterpret_cast<uint8_t*>(&object), sizeof(T)};
}

// Copies as much as fits, and answers how much that was.
constexpr size_t CopyBytes(MutableByteView to, ByteView from) {
  const size_t count = from.size() < to.size() ? from.size() : to.size();
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
  return count;
}

}  // namespace ulvermon
