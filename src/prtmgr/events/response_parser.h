#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "prtmgr/events/event_data.h"
#include "prtmgr/events/response_ring.h"
#include "prtmgr/events/response_table.h"

namespace ulvermon {

// Cuts the bytes in a ring into the printer's responses, and posts each as its events. Nothing is skipped in silence:
// a stray byte and a response that breaks off are posted too. It is the ring's one reader, and runs on one thread.
class CResponseParser {
 public:
  // Where the events go, and the way back to the printer for acknowledgements.
  class Sink {
   public:
    virtual void PostEvent(uint32_t eventId, CEventData data) = 0;
    virtual void SendByte(uint8_t byte) = 0;

   protected:
    ~Sink() = default;
  };

  CResponseParser(CResponseRing& ring, Sink& sink) : ring_(ring), sink_(sink) {}

  // Parses until the ring is closed.
  void ResponseDataParse();

  // Deals with what heads the ring, after the ring's BeginResponse.
  void ParseResponse();

 private:
  const ResponseRow* Recognise();
  std::optional<size_t> Measure(const ResponseRow::Length& length);
  void ReadResponse(const ResponseRow& row);
  void ReadBlocks(const ResponseRow& row);
  std::optional<size_t> MeasureTextBlock();
  std::optional<size_t> MeasureCountedBlocks(size_t headerSize);
  void PostResponse(const ResponseRow& row, CEventData response);
  void PostLeftover(uint32_t eventId, size_t count);

  CResponseRing& ring_;
  Sink& sink_;
};

}  // namespace ulvermon
