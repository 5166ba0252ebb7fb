// The module's exports around libmspub. The results live in module memory until the next
// conversion call or pub_free; the caller reads them through the returned pointers.
#include "pub2svg.h"

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libmspub/libmspub.h>

#include "json_drawing_generator.h"

namespace {

// One of each for the whole module: conversions never run concurrently.
std::string g_json;
std::string g_error;
std::vector<std::string> g_pages;

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";

int fail(int code, const char *word) {
  g_error = word;
  return code;
}

void releasePages() { std::vector<std::string>().swap(g_pages); }

// A compound file whose directory still names Publisher's streams (Contents, with its text or
// its shapes) is a Publisher document, damaged when libmspub cannot read it.
bool publisherDirectory(librevenge::RVNGStringStream &input) {
  return input.isStructured() && input.existsSubStream("Contents") &&
         (input.existsSubStream("Quill/QuillSub/CONTENTS") || input.existsSubStream("Escher/EscherStm"));
}

// libmspub's support test on the stream, which is then rewound for the parse: 0 when it passes,
// else the call's result after setting the error word: -1 "unsupported" for what is no
// Publisher document, -2 "parse_failed" for a damaged one.
int support(librevenge::RVNGStringStream &input) {
  const bool ok = libmspub::MSPUBDocument::isSupported(&input);
  input.seek(0, librevenge::RVNG_SEEK_SET);
  if (ok)
    return 0;
  if (publisherDirectory(input))
    return fail(-2, "parse_failed");
  return fail(-1, "unsupported");
}

unsigned byteCount(int size) { return size > 0 ? static_cast<unsigned>(size) : 0; }

} // namespace

extern "C" {

int pub_convert_json(const unsigned char *data, int size) {
  g_json.clear();
  g_error.clear();
  try {
    librevenge::RVNGStringStream input(data, byteCount(size)); // keeps a copy of its own
    if (const int code = support(input)) {
      // A damaged document that libmspub cannot even start on leaves an empty list, as a parse
      // that fails at once would.
      if (code == -2)
        g_json = "[]";
      return code;
    }
    bool parsed;
    {
      folvan::JsonDrawingGenerator generator(g_json);
      parsed = libmspub::MSPUBDocument::parse(&input, &generator);
    }
    // Closed whatever the parse said, so that even a failed parse leaves a complete list.
    g_json += ']';
    if (!parsed)
      return fail(-2, "parse_failed");
    if (g_json.size() > static_cast<size_t>(INT_MAX))
      throw std::length_error("operation list too long for its length to be returned");
    return static_cast<int>(g_json.size());
  } catch (...) {
    // Most likely out of memory: release the partial text rather than keep it.
    std::string().swap(g_json);
    return fail(-4, "exception");
  }
}

const char *pub_json(void) { return g_json.c_str(); }

const char *pub_error(void) { return g_error.c_str(); }

void pub_free(void) {
  std::string().swap(g_json);
  releasePages();
}

int pub_convert(const unsigned char *data, int size) {
  releasePages();
  g_error.clear();
  try {
    librevenge::RVNGStringStream input(data, byteCount(size)); // keeps a copy of its own
    if (const int code = support(input))
      return code;
    librevenge::RVNGStringVector svg;
    librevenge::RVNGSVGDrawingGenerator generator(svg, "svg");
    if (!libmspub::MSPUBDocument::parse(&input, &generator))
      return fail(-2, "parse_failed");
    if (svg.empty())
      return fail(-3, "no_page");
    g_pages.reserve(svg.size());
    for (unsigned i = 0; i < svg.size(); ++i)
      g_pages.push_back(kXmlDeclaration + std::string(svg[i].cstr(), svg[i].size()));
    return static_cast<int>(g_pages.size());
  } catch (...) {
    releasePages();
    return fail(-4, "exception");
  }
}

const char *pub_page(int index) {
  if (index < 0 || static_cast<size_t>(index) >= g_pages.size())
    return "";
  return g_pages[index].c_str();
}

} // extern "C"
