// libFuzzer target for the glue: arbitrary bytes through both conversion calls. Besides the
// sanitizers' findings, it checks what callers rely on: a known return code with its error
// word, and an operation list that is always closed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pub2svg.h"

static void check(bool ok) {
  if (!ok)
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16 << 20)
    return 0;
  const int n = pub_convert_json(data, static_cast<int>(size));
  const std::string json = pub_json();
  const std::string error = pub_error();
  if (n > 0) {
    check(error.empty() && json.size() == static_cast<size_t>(n));
  } else {
    check((n == -1 && error == "unsupported") || (n == -2 && error == "parse_failed") ||
          (n == -4 && error == "exception"));
  }
  if (n > 0 || n == -2)
    check(json.size() >= 2 && json.front() == '[' && json.back() == ']');
  pub_free();

  const int pages = pub_convert(data, static_cast<int>(size));
  if (pages > 0)
    check(std::strncmp(pub_page(pages - 1), "<?xml", 5) == 0 && *pub_page(pages) == '\0');
  pub_free();
  return 0;
}
