// pub2json FILE: writes the drawing-operation list of a .pub file to standard output, with the
// same glue as the conversion module. Exit status 0 on success; otherwise the error word
// ("read", "unsupported", "parse_failed", "exception") on standard error and status 1.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pub2svg.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pub2json FILE\n");
    return 2;
  }
  std::vector<unsigned char> bytes;
  bool read = false;
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (in) {
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      read = !in.bad();
    }
  } catch (const std::exception &) {
    // a folder: the stream buffer throws when it is read
  }
  if (!read || bytes.size() > 0x7fffffffu) { // the module's byte count is a 32-bit integer
    std::fprintf(stderr, "read\n");
    return 1;
  }
  const int n = pub_convert_json(bytes.data(), static_cast<int>(bytes.size()));
  if (n <= 0) {
    std::fprintf(stderr, "%s\n", *pub_error() ? pub_error() : std::to_string(n).c_str());
    return 1;
  }
  const bool written = std::fwrite(pub_json(), 1, n, stdout) == static_cast<size_t>(n) && std::fflush(stdout) == 0;
  pub_free();
  return written ? 0 : 1;
}
