// The operation-list writer on real librevenge property lists, vectors and callbacks.
#include <string>

#include <gtest/gtest.h>
#include <librevenge/librevenge.h>

#include "../../engine/json_drawing_generator.h"

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

namespace {

// appendJsonString adds to the string it is given, so each call starts from an empty one and the
// result is the whole literal, its quotes included.
std::string jsonString(const char *text) {
  std::string out;
  folvan::appendJsonString(out, text);
  return out;
}

// The same for a whole property list: the result is one JSON object, so tests can compare every
// byte of it.
std::string jsonList(const RVNGPropertyList &list) {
  std::string out;
  folvan::appendPropertyList(out, list);
  return out;
}

TEST(JsonString, EscapesByteByByte) {
  struct Case { const char *in, *out; } cases[] = {
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"l1\nl2\rl3\tx", "\"l1\\nl2\\rl3\\tx\""},
      {"\x01\x0b\x1f", "\"\\u0001\\u000b\\u001f\""},
      // Multi-byte UTF-8, '/' and DEL pass through unchanged.
      {"\xc3\xa9t\xc3\xa9 / \x7f \xe2\x80\x99", "\"\xc3\xa9t\xc3\xa9 / \x7f \xe2\x80\x99\""},
      {"\"\\\t\x0b\xc3\xa9", "\"\\\"\\\\\\t\\u000b\xc3\xa9\""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(jsonString(c.in), c.out) << "input: " << c.in;
}

TEST(PropertyList, KeysInByteOrder) {
  // The keys go in out of order, so output that merely followed insertion would fail. Where one
  // key is the start of another the shorter comes first: svg:x, then svg:x1, then svg:y.
  RVNGPropertyList list;
  list.insert("svg:y", 2.0);
  list.insert("svg:x1", 1.5);
  list.insert("svg:x", 1.0);
  list.insert("draw:fill-color", "#ff0000");
  list.insert("draw:fill", "solid");
  // A double inserted without a unit counts as inches and is written with four decimals, as a JSON
  // string: 1.5 gives "1.5000in".
  EXPECT_EQ(jsonList(list), "{\"draw:fill\":\"solid\",\"draw:fill-color\":\"#ff0000\","
                            "\"svg:x\":\"1.0000in\",\"svg:x1\":\"1.5000in\",\"svg:y\":\"2.0000in\"}");
  // An empty list still gives an object, not an empty string.
  EXPECT_EQ(jsonList(RVNGPropertyList()), "{}");
}

TEST(PropertyList, TextFormsOfValues) {
  // Four bytes make Base64 need a second, padded group: "Man" gives TWFu and the single 0xff gives
  // /w==.
  const unsigned char bytes[] = {'M', 'a', 'n', 0xff};
  // The expected text is what stands between the quotes, already escaped for JSON, which is why
  // the Arial case contains backslashes.
  struct Case { const char *key; RVNGPropertyList list; const char *text; };
  // A property list is filled by insert calls, so this builds one inside an initializer: it makes
  // a list, hands it to the lambda and returns it.
  auto with = [](auto fill) { RVNGPropertyList l; fill(l); return l; };
  // Percentages are held as fractions, so 0.5 is written as 50.0000%, and twips have a star and no
  // decimals. The tiny negative value rounds to zero at four decimals and must lose its sign too.
  Case cases[] = {
      {"in", with([](RVNGPropertyList &l) { l.insert("k", 1.25); }), "1.2500in"},
      {"tiny negative", with([](RVNGPropertyList &l) { l.insert("k", -0.00001); }), "0.0000in"},
      {"pt", with([](RVNGPropertyList &l) { l.insert("k", 12.0, librevenge::RVNG_POINT); }), "12.0000pt"},
      {"percent", with([](RVNGPropertyList &l) { l.insert("k", 0.5, librevenge::RVNG_PERCENT); }), "50.0000%"},
      {"twips", with([](RVNGPropertyList &l) { l.insert("k", 1440.0, librevenge::RVNG_TWIP); }), "1440*"},
      {"degrees", with([](RVNGPropertyList &l) { l.insert("k", 3.0, librevenge::RVNG_GENERIC); }), "3.0000"},
      {"integer", with([](RVNGPropertyList &l) { l.insert("k", -7); }), "-7"},
      {"boolean", with([](RVNGPropertyList &l) { l.insert("k", true); }), "true"},
      {"text", with([](RVNGPropertyList &l) { l.insert("k", librevenge::RVNGString("Arial \"Black\"")); }),
       "Arial \\\"Black\\\""},
      {"binary", with([&](RVNGPropertyList &l) { l.insert("k", librevenge::RVNGBinaryData(bytes, sizeof bytes)); }),
       "TWFu/w=="},
  };
  // The property is named "k" in every case; the case's own key only tells in a failure message
  // which form went wrong.
  for (const Case &c : cases)
    EXPECT_EQ(jsonList(c.list), std::string("{\"k\":\"") + c.text + "\"}") << c.key;
}

TEST(PropertyList, NestedVectorsAndNullEntries) {
  // The lists are built from the inside out, each filled before it is put into the vector or list
  // that holds it.
  RVNGPropertyList stop, inner, point, list;
  stop.insert("svg:offset", 0.5, librevenge::RVNG_PERCENT);
  RVNGPropertyListVector stops;
  stops.append(stop);
  inner.insert("svg:linearGradient", stops);
  // Inserted after the gradient but expected before it, so nested lists must be sorted as well. An
  // empty vector gives [], while an empty list inside a vector gives {}.
  inner.insert("empty", RVNGPropertyListVector());
  RVNGPropertyListVector deep;
  deep.append(inner);
  point.insert("svg:x", 1.0);
  RVNGPropertyListVector points;
  points.append(point);
  points.append(RVNGPropertyList());
  list.insert("a", deep);
  list.insert("svg:points", points);
  // The cast picks the overload that takes a property pointer; a bare nullptr would fit the one
  // for const char * as well. The key must stay in the output, with an unquoted null.
  list.insert("z", static_cast<librevenge::RVNGProperty *>(nullptr));
  EXPECT_EQ(jsonList(list), "{\"a\":[{\"empty\":[],\"svg:linearGradient\":[{\"svg:offset\":\"50.0000%\"}]}],"
                            "\"svg:points\":[{\"svg:x\":\"1.0000in\"},{}],\"z\":null}");
}

// What pub_convert_json does around the parse: the generator opens the list, the caller closes it.
std::string record(void (*calls)(librevenge::RVNGDrawingInterface &)) {
  // The string starts with old text, so the expected results hold only if the generator discards
  // what it finds there.
  std::string out = "left over from an earlier call";
  {
    // The inner block ends the generator's life before the closing bracket is added, so that
    // bracket is the last thing written.
    folvan::JsonDrawingGenerator generator(out);
    calls(generator);
  }
  out += ']';
  return out;
}

TEST(Generator, NoCallbackGivesEmptyList) {
  EXPECT_EQ(record([](librevenge::RVNGDrawingInterface &) {}), "[]");
}

TEST(Generator, EveryCallbackInSlotOrderWithItsName) {
  const std::string out = record([](librevenge::RVNGDrawingInterface &g) {
    RVNGPropertyList p;
    // One integer property is enough: each list passed below is then written as the same short
    // object.
    p.insert("k", 1);
    g.startDocument(p);
    g.endDocument();
    g.setDocumentMetaData(p);
    g.defineEmbeddedFont(p);
    g.startPage(p);
    g.endPage();
    g.startMasterPage(p);
    g.endMasterPage();
    g.setStyle(p);
    g.startLayer(p);
    g.endLayer();
    g.startEmbeddedGraphics(p);
    g.endEmbeddedGraphics();
    g.openGroup(p);
    g.closeGroup();
    g.drawRectangle(p);
    g.drawEllipse(p);
    g.drawPolygon(p);
    g.drawPolyline(p);
    g.drawPath(p);
    g.drawGraphicObject(p);
    g.drawConnector(p);
    g.startTextObject(p);
    g.endTextObject();
    g.startTableObject(p);
    g.openTableRow(p);
    g.closeTableRow();
    g.openTableCell(p);
    g.closeTableCell();
    g.insertCoveredTableCell(p);
    g.endTableObject();
    g.insertTab();
    g.insertSpace();
    // The quotes and the newline show that inserted text goes through the string escaping too.
    g.insertText("a \"b\"\n");
    g.insertLineBreak();
    g.insertField(p);
    g.openOrderedListLevel(p);
    g.openUnorderedListLevel(p);
    // The lists are closed in the order they were opened, not nested. Both kinds of close are
    // expected as "closeList", so the two entries look alike.
    g.closeOrderedListLevel();
    g.closeUnorderedListLevel();
    // List elements are expected under the paragraph names, so the openParagraph and
    // closeParagraph pair stands twice in the expected entries, on either side of
    // defineParagraphStyle.
    g.openListElement(p);
    g.closeListElement();
    g.defineParagraphStyle(p);
    g.openParagraph(p);
    g.closeParagraph();
    g.defineCharacterStyle(p);
    g.openSpan(p);
    g.closeSpan();
    g.openLink(p);
    g.closeLink();
  });
  const char *p = "{\"k\":\"1\"}";
  std::string expected = "[";
  // Empty before the first entry and a comma with a newline from then on, so there is no separator
  // after the opening bracket or before the closing one.
  const char *sep = "";
  for (const char *entry : {"startDocument+", "endDocument", "meta+", "font+", "startPage+", "endPage",
                            "startMasterPage+", "endMasterPage", "setStyle+", "startLayer+", "endLayer",
                            "startEmbeddedGraphics+", "endEmbeddedGraphics", "openGroup+", "closeGroup",
                            "drawRectangle+", "drawEllipse+", "drawPolygon+", "drawPolyline+", "drawPath+",
                            "drawGraphicObject+", "drawConnector+", "startTextObject+", "endTextObject",
                            "startTableObject+", "openTableRow+", "closeTableRow", "openTableCell+",
                            "closeTableCell", "coveredCell+", "endTableObject", "tab", "space", "text",
                            "lineBreak", "field+", "openOrderedList+", "openUnorderedList+", "closeList",
                            "closeList", "openParagraph+", "closeParagraph", "defineParagraphStyle+",
                            "openParagraph+", "closeParagraph", "defineCharacterStyle+", "openSpan+",
                            "closeSpan", "openLink+", "closeLink"}) {
    std::string name(entry);
    // A trailing plus marks a callback that takes a property list: "meta+" becomes
    // ["meta",{"k":"1"}], while "endPage" becomes ["endPage"].
    const bool withList = name.back() == '+';
    if (withList)
      name.pop_back();
    expected += sep;
    sep = ",\n";
    expected += "[\"" + name + "\"";
    if (withList)
      expected += std::string(",") + p;
    if (name == "text")
      expected += ",\"a \\\"b\\\"\\n\"";
    expected += "]";
  }
  expected += "]";
  // Comparing the whole output catches a missing, doubled or reordered entry as well as a wrong
  // name.
  EXPECT_EQ(out, expected);
}

TEST(Generator, ListElementIsWrittenAsParagraph) {
  // Runs one open and close pair on a new generator with the same properties each time, so the two
  // results can differ only through the callbacks chosen. The closing bracket is left off on both
  // sides.
  auto same = [](void (*open)(librevenge::RVNGDrawingInterface &, const RVNGPropertyList &),
                 void (*close)(librevenge::RVNGDrawingInterface &)) {
    std::string out;
    folvan::JsonDrawingGenerator g(out);
    RVNGPropertyList p;
    p.insert("fo:text-align", "center");
    p.insert("fo:margin-left", 0.25);
    open(g, p);
    close(g);
    return out;
  };
  EXPECT_EQ(same([](auto &g, const auto &p) { g.openListElement(p); }, [](auto &g) { g.closeListElement(); }),
            same([](auto &g, const auto &p) { g.openParagraph(p); }, [](auto &g) { g.closeParagraph(); }));
}

} // namespace
