// JsonDrawingGenerator: records every callback of librevenge's drawing interface, in call order,
// as one element of a JSON array (the drawing-operation list that the page builder reads).
#pragma once

#include <string>

#include <librevenge/librevenge.h>

namespace folvan {

// Appends `text` to `out` as a JSON string: quotes, backslash, \n, \r, \t and \u00XX for the
// other control bytes; every other byte (UTF-8 sequences, '/', 0x7F) passes through unchanged.
void appendJsonString(std::string &out, const char *text);

// Appends a property list as a JSON object, members in the list's (byte) key order; nested
// vectors become arrays of objects, an entry with neither value nor vector becomes null.
void appendPropertyList(std::string &out, const librevenge::RVNGPropertyList &list);

class JsonDrawingGenerator : public librevenge::RVNGDrawingInterface {
public:
  // Resets `out` to "[": the caller appends the closing "]" once the parse is over.
  explicit JsonDrawingGenerator(std::string &out);
  ~JsonDrawingGenerator() override;

  void startDocument(const librevenge::RVNGPropertyList &propList) override;
  void endDocument() override;
  void setDocumentMetaData(const librevenge::RVNGPropertyList &propList) override;
  void defineEmbeddedFont(const librevenge::RVNGPropertyList &propList) override;
  void startPage(const librevenge::RVNGPropertyList &propList) override;
  void endPage() override;
  void startMasterPage(const librevenge::RVNGPropertyList &propList) override;
  void endMasterPage() override;
  void setStyle(const librevenge::RVNGPropertyList &propList) override;
  void startLayer(const librevenge::RVNGPropertyList &propList) override;
  void endLayer() override;
  void startEmbeddedGraphics(const librevenge::RVNGPropertyList &propList) override;
  void endEmbeddedGraphics() override;
  void openGroup(const librevenge::RVNGPropertyList &propList) override;
  void closeGroup() override;
  void drawRectangle(const librevenge::RVNGPropertyList &propList) override;
  void drawEllipse(const librevenge::RVNGPropertyList &propList) override;
  void drawPolygon(const librevenge::RVNGPropertyList &propList) override;
  void drawPolyline(const librevenge::RVNGPropertyList &propList) override;
  void drawPath(const librevenge::RVNGPropertyList &propList) override;
  void drawGraphicObject(const librevenge::RVNGPropertyList &propList) override;
  void drawConnector(const librevenge::RVNGPropertyList &propList) override;
  void startTextObject(const librevenge::RVNGPropertyList &propList) override;
  void endTextObject() override;
  void startTableObject(const librevenge::RVNGPropertyList &propList) override;
  void openTableRow(const librevenge::RVNGPropertyList &propList) override;
  void closeTableRow() override;
  void openTableCell(const librevenge::RVNGPropertyList &propList) override;
  void closeTableCell() override;
  void insertCoveredTableCell(const librevenge::RVNGPropertyList &propList) override;
  void endTableObject() override;
  void insertTab() override;
  void insertSpace() override;
  void insertText(const librevenge::RVNGString &text) override;
  void insertLineBreak() override;
  void insertField(const librevenge::RVNGPropertyList &propList) override;
  void openOrderedListLevel(const librevenge::RVNGPropertyList &propList) override;
  void openUnorderedListLevel(const librevenge::RVNGPropertyList &propList) override;
  void closeOrderedListLevel() override;
  void closeUnorderedListLevel() override;
  void openListElement(const librevenge::RVNGPropertyList &propList) override;
  void closeListElement() override;
  void defineParagraphStyle(const librevenge::RVNGPropertyList &propList) override;
  void openParagraph(const librevenge::RVNGPropertyList &propList) override;
  void closeParagraph() override;
  void defineCharacterStyle(const librevenge::RVNGPropertyList &propList) override;
  void openSpan(const librevenge::RVNGPropertyList &propList) override;
  void closeSpan() override;
  void openLink(const librevenge::RVNGPropertyList &propList) override;
  void closeLink() override;

private:
  // Starts an operation: the separator, "[" and the name. The caller adds the rest and "]".
  void begin(const char *name);
  void op(const char *name);
  void op(const char *name, const librevenge::RVNGPropertyList &propList);

  std::string &m_out;
  bool m_first;
};

} // namespace folvan
