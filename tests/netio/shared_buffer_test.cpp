#include "netio/shared_buffer.h"

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace ulvermon::netio {
namespace {

TEST(SharedBuffer, HandlesShareBytesThatLiveAsLongAsTheLast) {
  EXPECT_EQ(CSharedBuffer::Create(AsBytes("")).data(), nullptr);
  CSharedBuffer first = CSharedBuffer::Create(AsBytes("abc"));
  CSharedBuffer second;
  second = first;
  const CSharedBuffer& same = second;
  second = same;
  EXPECT_EQ(second.data(), first.data());
  first.Release();
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(AsChars(second), "abc");
}

TEST(SharedBuffer, ConcatConsumesBothAndCopiesOnlyWhenItMust) {
  CSharedBuffer none, head = CSharedBuffer::Create(AsBytes("ab")), tail = CSharedBuffer::Create(AsBytes("c"));
  const uint8_t* const bytes = head.data();
  CSharedBuffer joined = CSharedBuffer::Concat(none, head);
  EXPECT_EQ(joined.data(), bytes);
  joined = CSharedBuffer::Concat(joined, tail);
  EXPECT_EQ(AsChars(joined), "abc");
  EXPECT_TRUE(head.empty() && tail.empty());
}

}  // namespace
}  // namespace ulvermon::netio
