#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/wire.h"
#include "platform/lock.h"

namespace ulvermon::fakes {

// A QX-K420 as its own firmware sees the world: it reads the command set with a reader of its own, answers, and puts
// the text between the commands on paper. Real-time commands are served as they arrive; all else waits in the receive
// buffer while the printer is off line or stalled. It has no thread, and prints in no time.
class ReceiptPrinter final : public Wire {
 public:
  // What tells one printer from another.
  struct Traits {
    uint8_t modelNumber = 42;
    std::string modelName = "QX-K420";
    std::string fonts = "CHINA GB2312";
    bool noticesOn = true;  // the last bit of memory switches 1 and 8, as it left the factory
  };

  ReceiptPrinter() : ReceiptPrinter(Traits{}) {}
  explicit ReceiptPrinter(Traits traits);

  size_t Receive(ByteView bytes) override;
  Bytes Transmit(size_t most) override;

  // Losing power loses both buffers and every setting but the memory switches.
  void SetPower(bool on);
  void SetCoverOpen(bool open);
  // Stops printing and says nothing about it.
  void SetStalled(bool stalled);
  // The roll ends after that many more characters; nothing means a roll without end.
  void LoadPaper(std::optional<size_t> characters = std::nullopt);
  // Bytes for the host that no command asked for.
  void Blurt(ByteView bytes);
  // Hands bytes over in pieces: the first at once, each next one when the host has answered the one before with the
  // byte 0x81 between two commands. Until the last piece is answered it serves its real-time commands and nothing else.
  void HandOver(std::vector<Bytes> pieces);
  bool HandingOver() const;

  std::string Paper() const;
  // Every byte that it took, commands included.
  Bytes Received() const;
  std::string MemorySwitch(uint8_t number) const;
  int Restarts() const;
  bool ReportsStatus() const;

 private:
  bool OutOfPaper() const { return paperLeft_ == 0; }
  bool Offline() const { return coverOpen_ || OutOfPaper(); }

  void Accept(ByteView command);
  void NextPiece();
  void ServeRealTime(ByteView command);
  void Print();
  void Execute(ByteView command);
  void Identify(uint8_t item);
  void ServeSetting(ByteView parameters);
  void Boot();
  void SendStatus();
  void StatusChanged();
  void Reply(std::string_view header, std::string_view text);

  const Traits traits_;

  mutable platform::Lock lock_;  // guards the rest
  bool powered_ = true;
  bool coverOpen_ = false;
  bool stalled_ = false;
  bool reportsStatus_ = false;
  bool settingMode_ = false;
  std::optional<size_t> paperLeft_;
  std::map<uint8_t, std::string> switches_;
  int restarts_ = 0;
  Bytes partial_;  // the command that is arriving
  Bytes buffer_;   // whole commands that wait their turn
  Bytes outgoing_;
  std::vector<Bytes> pieces_;  // those still to hand over, in reverse order
  bool pieceUnanswered_ = false;
  Bytes received_;
  std::string paper_;
};

}  // namespace ulvermon::fakes
