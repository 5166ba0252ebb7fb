// The module's exports around libmspub. The results live in module memory until the next
// conversion call or pub_free; the caller reads them through the returned pointers.
#include "pub2svg.h"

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

} // namespace

extern "C" {

int pub_convert_json(const unsigned char *data, int size) {
  g_json.clear();
  g_error.clear();
  try {
    librevenge::RVNGStringStream input(data, size > 0 ? static_cast<unsigned>(size) : 0);
    if (!libmspub::MSPUBDocument::isSupported(&input))
      return fail(-1, "unsupported");
    input.seek(0, librevenge::RVNG_SEEK_SET);
    bool parsed;
    {
      folvan::JsonDrawingGenerator generator(g_json);
      parsed = libmspub::MSPUBDocument::parse(&input, &generator);
    }
    // Closed whatever the parse said, so that even a failed parse leaves a complete list.
    g_json += ']';
    if (!parsed)
      return fail(-2, "parse_failed");
    return static_cast<int>(g_json.size());
  } catch (...) {
    // Most likely out of memory: give the partial text back rather than keep it.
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
    librevenge::RVNGStringStream input(data, size > 0 ? static_cast<unsigned>(size) : 0);
    if (!libmspub::MSPUBDocument::isSupported(&input))
      return fail(-1, "unsupported");
    input.seek(0, librevenge::RVNG_SEEK_SET);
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
