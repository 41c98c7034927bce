// Packs readable model text into a model data file:  pack_model SOURCE OUTPUT
//
// The transform is its own inverse, so the same command unpacks a data file.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "modeldb/scramble.h"

namespace {

int Fail(const char* problem, const char* path) {
  std::fprintf(stderr, "pack_model: cannot %s %s\n", problem, path);
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: pack_model SOURCE OUTPUT\n", stderr);
    return EXIT_FAILURE;
  }
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) return Fail("open", argv[1]);
  std::ofstream output(argv[2], std::ios::binary);
  for (char byte = 0; source.get(byte);) {
    output.put(static_cast<char>(ulvermon::ScrambleModelByte(static_cast<uint8_t>(byte))));
  }
  if (source.bad()) return Fail("read", argv[1]);
  output.close();
  return output ? EXIT_SUCCESS : Fail("write", argv[2]);
}
