#include "prtmgr/send/command_analyzer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/bytes.h"
#include "prtmgr/send/chunk_queue.h"

namespace ulvermon {
namespace {

// "1B 40 17*3" is 1B 40 17 17 17.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    const size_t count = word.size() > 2 ? std::stoul(word.substr(3)) : 1;
    bytes.insert(bytes.end(), count, static_cast<uint8_t>(std::stoul(word.substr(0, 2), nullptr, 16)));
  }
  return bytes;
}

// Whole commands, with page-mark bytes wherever their data allows, so that one measured short shows a false mark.
// clang-format off
const char* const kCommands[] = {
    "41", "0A", "1B 40", "1B 21 17", "1B 57 17*8", "1C 32 17*34", "1D 67 17*4", "1F 2B 17*9", "1F 01", "10 05 17",
    "10 04 01", "10 04 00 17", "10 04 07 17", "10 04 08 17",
    "10 14 01 17 17", "10 14 12 17 17", "10 14 03 17*5", "10 14 07 17", "10 14 08 17*7", "10 14 14 17*4",
    "1B 28 41 00 00", "1C 28 17 02 01 17*258", "1D 28 4C 05 00 17*5", "1F 28 17 01 00 17",
    "1B 26 03 41 43 02 17*6 00 01 17*3", "1B 26 02 43 41 02 17*4", "1B 26 02 FE FF 00 00",
    "1B 2A 00 02 00 17 17", "1B 2A 11 02 00 17*4", "1B 2A 21 00 01 17*768", "1B 2A 50 01 00 17*6",
    "1B 44 17 17 00", "1C 68 00 17 00 17 00 17 00", "1B 63 30 01", "1B 63 34 04", "1B 63 17 17",
    "1C 61 30 17", "1C 61 32", "1C 67 31 17*5 02 00 17 17", "1C 67 32 17*7",
    "1C 71 00", "1C 71 03 01 00 02 00 17*16 00 00 05 00 01 00 01 00 17*8",
    "1C 7C 4D A0 17*6", "1C 7C 4D F1 17*7", "1C 7C 4D B2 17", "1C 7C 4D 17", "1C 7C 7F 17*4 01 00 17",
    "1D 38 4C 01 01 00 00 17*257", "1D 2A 02 03 17*48",
    "1D 43 30 17 17", "1D 43 31 17*6", "1D 43 3B 17 3B 32 3B 3B 34 3B 17 3B",
    "1D 51 30 17 02 00 03 00 17*6", "1D 76 30 00 01 01 02 00 17*514", "1D 56 31", "1D 56 41 17",
    "1D 6B 04 17 32 00", "1D 6B 41 02 00 17", "1D 73 01 17", "1D 73 00 17 17",
    // Unknown ones end where they stop making sense.
    "1B 99", "1B 17", "1C 7C 17", "1C 61 17", "1C 67 17", "1D 43 17", "10 14",
};
// clang-format on

// The queued bytes, with "|" for a page mark and "^" after a run that waits for a sheet.
std::string Drain(ChunkQueue& chunks) {
  std::string text;
  for (; const auto chunk = chunks.Current(); chunks.Advance()) {
    text += AsChars(chunk->bytes);
    if (chunk->kind != CommandKind::Plain) text += chunk->kind == CommandKind::PageMark ? "|" : "^";
  }
  return text;
}

std::string Queue(ByteView job, size_t blockSize) {
  CCommandAnalyzer analyzer;
  ChunkQueue chunks;
  for (size_t at = 0; at < job.size(); at += blockSize) chunks.AppendData(Slice(job, at, blockSize), analyzer);
  return Drain(chunks);
}

TEST(CommandAnalyzer, FindsTheEndOfEveryFormHoweverItIsCut) {
  for (const std::string command : kCommands) {
    const Bytes job = Hex(command + " 17 5A");
    const std::string expected = std::string(AsChars(Hex(command))) + "|Z";
    for (const size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, job.size()}) {
      EXPECT_EQ(Queue(job, blockSize), expected) << command << " in blocks of " << blockSize;
    }
  }
}

TEST(CommandAnalyzer, SelectingASheetStationEndsItsRun) {
  for (const size_t blockSize : {1, 3, 100}) {
    EXPECT_EQ(Queue(Hex("41 1B 63 30 04 42 1B 63 30 08 17 17"), blockSize), "A\033c0\x04^B\033c0\x08^||");
  }
}

TEST(CommandAnalyzer, TellsHowEachBufferEnded) {
  using enum AnalyzeResult;
  const struct {
    const char* buffer;
    AnalyzeResult result;
    size_t consumed;
  } steps[] = {
      {"", NoInput, 0},
      {"1B 40 41", Complete, 2},
      {"1D", Incomplete, 1},
      {"56 41 03", Complete, 3},
      {"1D 28 4C 09 00 01 02 03", Incomplete, 8},
      {"04 05 06 07", Complete, 4},  // still inside the data
      {"08 09 41 42", Complete, 2},
      {"1B 99 41", Unrecognised, 2},
      {"10 14 99", Unrecognised, 2},
      {"1D 38 4C 00 00 00 01 17", Incomplete, 8},
      {"17*70000", Complete, 70000},
  };
  CCommandAnalyzer analyzer;
  for (const auto& step : steps) {
    EXPECT_EQ(analyzer.Analyze(Hex(step.buffer)), (Analysis{step.result, CommandKind::Plain, step.consumed}))
        << step.buffer;
  }
  analyzer.Reset();
  EXPECT_EQ(analyzer.Analyze(Hex("17 41")), (Analysis{Complete, CommandKind::PageMark, 1}));
}

TEST(ChunkQueue, APageConfirmedAtTheEndOfTheDataStartsTheNextAtTheNextBlock) {
  CCommandAnalyzer analyzer;
  ChunkQueue chunks;
  chunks.AppendData(Hex("41 17"), analyzer);
  EXPECT_EQ(Drain(chunks), "A|");
  chunks.ConfirmPage();
  chunks.AppendData(Hex("42"), analyzer);
  EXPECT_EQ(Drain(chunks), "B");
  chunks.AppendData(Hex("43"), analyzer);
  chunks.RewindToPageStart();
  EXPECT_EQ(Drain(chunks), "BC");

  // A page can also start in the middle of a block.
  chunks.AppendData(Hex("17 44"), analyzer);
  chunks.Advance();
  chunks.ConfirmPage();
  EXPECT_EQ(Drain(chunks), "D");
  chunks.RewindToPageStart();
  EXPECT_EQ(Drain(chunks), "D");
}

}  // namespace
}  // namespace ulvermon
