#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "base/bytes.h"
#include "platform/lock.h"
#include "prtmgr/events/event_data.h"

namespace ulvermon {

// Joins the replies that a printer sends in pieces, and posts each as one event whose id has 2 in its upper half. A
// piece is two header bytes, a byte of flags and its payload.
//
// Safe on any thread. Lock order: lock_, then whatever `post` takes.
class CReplyAssembler {
 public:
  using Post = std::function<void(uint32_t eventId, CEventData data)>;

  // The most that one assembled reply may hold. It ends only with its last piece, so holding the printer back would
  // not help: a reply that would outgrow this is dropped, all of it, and logged.
  static constexpr size_t kMaxReplyBytes = size_t{1} << 20;

  explicit CReplyAssembler(Post post) : post_(std::move(post)) {}

  // Takes the pieces, in the order received, and the device states; ignores every other event.
  void OnEvent(uint32_t eventId, ByteView data);

  // Forgets an unfinished reply.
  void Discard();

 private:
  // What precedes the data of an image reply. A field keeps its value until a record sets it again.
  struct ImageHeader {
    std::array<int32_t, 3> fNumbers{};
    std::array<uint8_t, 2> fCharacters{};
    std::array<int32_t, 7> sNumbers{};
  };

  // True when the piece completes the reply. One that is shorter than its header is ignored.
  bool AddChainedPiece(uint32_t replyId, ByteView piece);
  bool AddImagePiece(ByteView piece, bool hexadecimal);
  // Appends to the reply, unless that would outgrow the limit, which drops the reply.
  void Grow(uint32_t replyId, ByteView bytes);
  // Whether the reply that has just completed is to be posted; it is not if it was dropped.
  bool KeepsReply() { return !std::exchange(dropping_, false); }

  void ReadImageRecord(ByteView text);
  CEventData TakeImage();
  CEventData TakeReply();

  const Post post_;
  platform::Lock lock_;  // guards everything below
  ImageHeader imageHeader_;
  CEventData partial_;
  bool dropping_ = false;  // the reply under way outgrew the limit, and is dropped up to its last piece
};

// Reads an optional minus sign and digits at `position`, wrapping at 32 bits, and steps over the separator after them.
int32_t ParseSignedDecimal(ByteView text, size_t& position);

}  // namespace ulvermon
