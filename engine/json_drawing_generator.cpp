/*
 * Turns librevenge's drawing callbacks into the text of a JSON array, appended directly to a
 * string that the caller owns, with no tree built in between. Each callback adds one element, an
 * array holding an operation name and, where the callback has an argument, one object or string
 * after it. Most callbacks go through op; text calls begin itself. Property lists are written by
 * two functions that call each other, so the nesting of the list becomes the nesting of the JSON.
 * Between callbacks the string always lacks only its last bracket, whatever was open in the
 * document.
 */
#include "json_drawing_generator.h"

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

namespace folvan {

// Ordinary bytes only move p; they are copied in one append when an escape or the end is reached.
// For a"b the loop appends a, then the escaped quote, and leaves run at b for the tail below. The
// text must not be null, and its first zero byte ends it.
void appendJsonString(std::string &out, const char *text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const char *run = text; // start of the bytes not yet copied
  for (const char *p = text; *p; ++p) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative: it would pass for a
    // control byte and index hex out of bounds.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\')
      continue;
    // The run is empty when two escaped bytes are adjacent, and nothing is appended then.
    out.append(run, p - run);
    // The next run starts past this byte, which is replaced by its escape.
    run = p + 1;
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // The tail after the last escape, or the whole text when nothing was escaped.
  const char *end = run;
  while (*end)
    ++end;
  out.append(run, end - run);
  out += '"';
}

// An empty vector gives []. The recursion with appendPropertyList goes as deep as the lists are
// nested.
static void appendVector(std::string &out, const RVNGPropertyListVector &vec) {
  out += '[';
  for (unsigned long i = 0; i < vec.count(); ++i) {
    if (i)
      out += ',';
    appendPropertyList(out, vec[i]);
  }
  out += ']';
}

void appendPropertyList(std::string &out, const RVNGPropertyList &list) {
  out += '{';
  RVNGPropertyList::Iter it(list);
  bool first = true;
  // next() runs before the first entry is read, so an empty list skips the body and gives {}.
  for (it.rewind(); it.next();) {
    if (!first)
      out += ',';
    first = false;
    appendJsonString(out, it.key());
    out += ':';
    // The vector is tested first and wins over a plain value. Plain values are written through
    // getStr, so numbers too reach the reader as JSON strings.
    if (const RVNGPropertyListVector *child = it.child())
      appendVector(out, *child);
    else if (const librevenge::RVNGProperty *prop = it())
      appendJsonString(out, prop->getStr().cstr());
    else
      out += "null";
  }
  out += '}';
}

// Only a reference to the string is kept, so it must outlive the generator and not be changed
// elsewhere while callbacks arrive.
JsonDrawingGenerator::JsonDrawingGenerator(std::string &out) : m_out(out), m_first(true) {
  m_out.assign("[");
}

JsonDrawingGenerator::~JsonDrawingGenerator() = default;

void JsonDrawingGenerator::begin(const char *name) {
  // The separator goes before an element, not after it, so no trailing comma is left when the list
  // ends, at whatever callback that happens. Two operations give [["startPage",{}], and, on a new
  // line, ["endPage"].
  if (!m_first)
    m_out += ",\n";
  m_first = false;
  m_out += '[';
  appendJsonString(m_out, name);
}

void JsonDrawingGenerator::op(const char *name) {
  begin(name);
  m_out += ']';
}

// The object is written even for an empty property list, so the element has two items, as in
// ["openSpan",{}].
void JsonDrawingGenerator::op(const char *name, const RVNGPropertyList &propList) {
  begin(name);
  m_out += ',';
  appendPropertyList(m_out, propList);
  m_out += ']';
}

void JsonDrawingGenerator::startDocument(const RVNGPropertyList &p) { op("startDocument", p); }
void JsonDrawingGenerator::endDocument() { op("endDocument"); }
// The name written is what the reader matches, and it is not always the callback's: here "meta",
// below "font", "coveredCell", "tab" and others.
void JsonDrawingGenerator::setDocumentMetaData(const RVNGPropertyList &p) { op("meta", p); }
void JsonDrawingGenerator::defineEmbeddedFont(const RVNGPropertyList &p) { op("font", p); }
void JsonDrawingGenerator::startPage(const RVNGPropertyList &p) { op("startPage", p); }
void JsonDrawingGenerator::endPage() { op("endPage"); }
void JsonDrawingGenerator::startMasterPage(const RVNGPropertyList &p) { op("startMasterPage", p); }
void JsonDrawingGenerator::endMasterPage() { op("endMasterPage"); }
void JsonDrawingGenerator::setStyle(const RVNGPropertyList &p) { op("setStyle", p); }
void JsonDrawingGenerator::startLayer(const RVNGPropertyList &p) { op("startLayer", p); }
void JsonDrawingGenerator::endLayer() { op("endLayer"); }
void JsonDrawingGenerator::startEmbeddedGraphics(const RVNGPropertyList &p) { op("startEmbeddedGraphics", p); }
void JsonDrawingGenerator::endEmbeddedGraphics() { op("endEmbeddedGraphics"); }
void JsonDrawingGenerator::openGroup(const RVNGPropertyList &p) { op("openGroup", p); }
void JsonDrawingGenerator::closeGroup() { op("closeGroup"); }
void JsonDrawingGenerator::drawRectangle(const RVNGPropertyList &p) { op("drawRectangle", p); }
void JsonDrawingGenerator::drawEllipse(const RVNGPropertyList &p) { op("drawEllipse", p); }
void JsonDrawingGenerator::drawPolygon(const RVNGPropertyList &p) { op("drawPolygon", p); }
void JsonDrawingGenerator::drawPolyline(const RVNGPropertyList &p) { op("drawPolyline", p); }
void JsonDrawingGenerator::drawPath(const RVNGPropertyList &p) { op("drawPath", p); }
void JsonDrawingGenerator::drawGraphicObject(const RVNGPropertyList &p) { op("drawGraphicObject", p); }
void JsonDrawingGenerator::drawConnector(const RVNGPropertyList &p) { op("drawConnector", p); }
void JsonDrawingGenerator::startTextObject(const RVNGPropertyList &p) { op("startTextObject", p); }
void JsonDrawingGenerator::endTextObject() { op("endTextObject"); }
void JsonDrawingGenerator::startTableObject(const RVNGPropertyList &p) { op("startTableObject", p); }
void JsonDrawingGenerator::openTableRow(const RVNGPropertyList &p) { op("openTableRow", p); }
void JsonDrawingGenerator::closeTableRow() { op("closeTableRow"); }
void JsonDrawingGenerator::openTableCell(const RVNGPropertyList &p) { op("openTableCell", p); }
void JsonDrawingGenerator::closeTableCell() { op("closeTableCell"); }
void JsonDrawingGenerator::insertCoveredTableCell(const RVNGPropertyList &p) { op("coveredCell", p); }
void JsonDrawingGenerator::endTableObject() { op("endTableObject"); }
void JsonDrawingGenerator::insertTab() { op("tab"); }
void JsonDrawingGenerator::insertSpace() { op("space"); }

// The second item is a plain string here, not an object, hence the direct use of begin. Empty text
// still gives an element, ["text",""].
void JsonDrawingGenerator::insertText(const librevenge::RVNGString &text) {
  begin("text");
  m_out += ',';
  appendJsonString(m_out, text.cstr());
  m_out += ']';
}

void JsonDrawingGenerator::insertLineBreak() { op("lineBreak"); }
void JsonDrawingGenerator::insertField(const RVNGPropertyList &p) { op("field", p); }
void JsonDrawingGenerator::openOrderedListLevel(const RVNGPropertyList &p) { op("openOrderedList", p); }
void JsonDrawingGenerator::openUnorderedListLevel(const RVNGPropertyList &p) { op("openUnorderedList", p); }
// Both kinds of list close with the same name, so a reader that needs the kind must remember which
// one it opened.
void JsonDrawingGenerator::closeOrderedListLevel() { op("closeList"); }
void JsonDrawingGenerator::closeUnorderedListLevel() { op("closeList"); }
// A list element reaches the reader as an ordinary paragraph.
void JsonDrawingGenerator::openListElement(const RVNGPropertyList &p) { op("openParagraph", p); }
// Has to match the "openParagraph" written for the element's start, or the reader's paragraphs
// would not pair up.
void JsonDrawingGenerator::closeListElement() { op("closeParagraph"); }
void JsonDrawingGenerator::defineParagraphStyle(const RVNGPropertyList &p) { op("defineParagraphStyle", p); }
void JsonDrawingGenerator::openParagraph(const RVNGPropertyList &p) { op("openParagraph", p); }
void JsonDrawingGenerator::closeParagraph() { op("closeParagraph"); }
void JsonDrawingGenerator::defineCharacterStyle(const RVNGPropertyList &p) { op("defineCharacterStyle", p); }
void JsonDrawingGenerator::openSpan(const RVNGPropertyList &p) { op("openSpan", p); }
void JsonDrawingGenerator::closeSpan() { op("closeSpan"); }
void JsonDrawingGenerator::openLink(const RVNGPropertyList &p) { op("openLink", p); }
void JsonDrawingGenerator::closeLink() { op("closeLink"); }

} // namespace folvan
