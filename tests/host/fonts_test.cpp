// The installed fonts that documents name: found through fontconfig with a configuration of the
// test's own (FONTCONFIG_FILE, a temporary fonts folder), served by "/api/font" over loopback,
// and refused for a path, an unknown name, a link out of the font folders and a licence that
// forbids embedding.
#include <gtest/gtest.h>

#include "files_support.h"
#include "sfnt.h"

namespace folvan::ftest {
namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The font with another embedding permission in its OS/2 table.
std::string withFsType(std::string font, std::uint16_t fsType) {
  const std::size_t n = static_cast<unsigned char>(font[4]) << 8 |
                        static_cast<unsigned char>(font[5]);
  for (std::size_t i = 0; i < n; i++)
    if (font.compare(12 + 16 * i, 4, "OS/2") == 0) {
      const std::size_t at = be32(font, 12 + 16 * i + 8) + 8;
      font[at] = static_cast<char>(fsType >> 8);
      font[at + 1] = static_cast<char>(fsType & 0xff);
    }
  return font;
}

std::vector<sfntFace> facesOf(const std::string& data) {
  auto faces = readFaces([&data](std::uint64_t offset, std::size_t n) {
    return offset >= data.size() ? std::string() : data.substr(offset, n);
  });
  return faces ? faces.value : std::vector<sfntFace>{};
}

// fontconfig reading only a temporary fonts folder, with its cache beside it.
struct fontWorld {
  tempDir dir;
  std::string fonts = dir / "fonts";
  fontWorld() {
    mkdirs(fonts);
    put(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                            "<fontconfig><dir>" +
                                fonts + "</dir><cachedir>" + (dir / "cache") +
                                "</cachedir></fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  }
  ~fontWorld() { ::unsetenv("FONTCONFIG_FILE"); }
};

std::string fontCall(const std::string& family, const std::string& face) {
  return "/api/font?family=" + q(family) + "&face=" + q(face);
}

TEST(Fonts, EmbeddingRuleOfFsType) {
  const std::pair<std::uint16_t, bool> cases[] = {
      {0x0000, true}, {0x0002, false}, {0x0004, true},  {0x0006, true},
      {0x0008, true}, {0x000a, true},  {0x0200, false}, {0x0208, false},
  };
  for (auto [fsType, allowed] : cases) EXPECT_EQ(embeddingAllowed(fsType), allowed) << fsType;
}

TEST(Fonts, FontconfigLookupServesTheFaceAskedFor) {
  fontWorld w;
  for (auto name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})
    put(w.fonts + "/" + name, fileBytes(kDejaVu + name));
  put(w.fonts + "/wqy-microhei.ttc", fileBytes(kWqy));
  session s;

  const std::pair<const char*, const char*> faces[] = {{"regular", "DejaVuSans.ttf"},
                                                       {"bold", "DejaVuSans-Bold.ttf"},
                                                       {"italic", "DejaVuSans-Oblique.ttf"}};
  for (auto [face, file] : faces) {
    auto r = s.call("GET", fontCall("DejaVu Sans", face));
    ASSERT_EQ(r.status, 200) << face << r.body;
    EXPECT_EQ(r.header("Content-Type"), "font/ttf");
    EXPECT_EQ(r.body, fileBytes(kDejaVu + file)) << face;
  }
  // Letter case does not count; a face the family lacks is not made up from another.
  EXPECT_EQ(s.call("GET", fontCall("dejavu SANS", "bold")).body,
            fileBytes(kDejaVu + "DejaVuSans-Bold.ttf"));
  auto r = s.call("GET", fontCall("DejaVu Sans", "bold-italic"));
  EXPECT_EQ(r.status, 400) << r.header("Content-Type");
  EXPECT_EQ(r.js().value("error", ""), "police introuvable");
  // Only the configured folder: the machine's own fonts are not there.
  EXPECT_EQ(s.call("GET", fontCall("Liberation Sans", "regular")).js().value("error", ""),
            "police introuvable");

  // The second face of a collection, cut out as a font of its own.
  r = s.call("GET", fontCall("WenQuanYi Micro Hei Mono", "regular"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(be32(r.body, 0), 0x00010000u);
  auto one = facesOf(r.body);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NE(std::find(one[0].families.begin(), one[0].families.end(), "WenQuanYi Micro Hei Mono"),
            one[0].families.end());
  EXPECT_LT(r.body.size(), fileBytes(kWqy).size());

  // Behind the secret like every endpoint.
  EXPECT_EQ(s.call("GET", fontCall("DejaVu Sans", "regular"), "", {}, false).status, 403);
}

TEST(Fonts, RefusesPathsUnknownNamesLinksOutAndForbiddenLicences) {
  fontWorld w;
  tempDir outside;
  put(outside / "DejaVuSerif.ttf", fileBytes(kDejaVu + "DejaVuSerif.ttf"));
  ASSERT_EQ(::symlink((outside / "DejaVuSerif.ttf").c_str(), (w.fonts + "/serif.ttf").c_str()), 0);
  const std::string mono = fileBytes(kDejaVu + "DejaVuSansMono.ttf");
  put(w.fonts + "/mono.ttf", withFsType(mono, 0x0002));
  put(w.fonts + "/mono-bold.ttf",
      withFsType(fileBytes(kDejaVu + "DejaVuSansMono-Bold.ttf"), 0x0006));
  put(w.fonts + "/notes.txt", "DejaVu Sans");
  session s;

  const std::pair<std::string, std::string> refused[] = {
      {"/etc/passwd", "nom de police non valable"},
      {"..\\..\\Windows\\win.ini", "nom de police non valable"},
      {"C:", "nom de police non valable"},
      {"", "nom de police non valable"},
      {std::string(101, 'a'), "nom de police non valable"},
      {"notes", "police introuvable"},
      {"Bauhaus 93", "police introuvable"},
      {"DejaVu Serif", "police hors des dossiers de polices"},
      {"DejaVu Sans Mono", "la licence de cette police interdit de l’incorporer"},
  };
  for (const auto& [family, message] : refused) {
    auto r = s.call("GET", fontCall(family, "regular"));
    EXPECT_EQ(r.status, 400) << family;
    EXPECT_EQ(r.js().value("error", ""), message) << family;
  }
  EXPECT_EQ(s.call("GET", fontCall("DejaVu Sans Mono", "../x")).js().value("error", ""),
            "face de police inconnue");
  // Restricted, but with the preview and print bit: embedding is allowed.
  auto r = s.call("GET", fontCall("DejaVu Sans Mono", "bold"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(facesOf(r.body).at(0).fsType, 0x0006);
}

// "/api/fonts" answers, for each family asked and each of its four faces, what "/api/font" answers
// for that face: the same bytes and type, or the same refusal.
TEST(Fonts, AllFacesInOneAnswerAreThoseOfTheFaceByFaceCalls) {
  fontWorld w;
  tempDir outside;
  for (auto name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})
    put(w.fonts + "/" + name, fileBytes(kDejaVu + name));
  put(w.fonts + "/wqy-microhei.ttc", fileBytes(kWqy));
  put(outside / "DejaVuSerif.ttf", fileBytes(kDejaVu + "DejaVuSerif.ttf"));
  ASSERT_EQ(::symlink((outside / "DejaVuSerif.ttf").c_str(), (w.fonts + "/serif.ttf").c_str()), 0);
  put(w.fonts + "/mono.ttf", withFsType(fileBytes(kDejaVu + "DejaVuSansMono.ttf"), 0x0002));
  put(w.fonts + "/mono-bold.ttf",
      withFsType(fileBytes(kDejaVu + "DejaVuSansMono-Bold.ttf"), 0x0006));
  session s;

  const std::vector<std::string> families = {"DejaVu Sans",  "WenQuanYi Micro Hei Mono",
                                             "DejaVu Serif", "DejaVu Sans Mono",
                                             "/etc/passwd",  "Bauhaus 93",
                                             "dejavu SANS"};
  std::string query;
  for (const auto& f : families) query += (query.empty() ? "?family=" : "&family=") + q(f);
  auto all = s.call("GET", "/api/fonts" + query);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.header("Content-Type"), "application/octet-stream");
  const std::uint32_t size = be32(all.body, 0);
  auto index = json::parse(all.body.substr(4, size));
  const char* const faces[] = {"regular", "bold", "italic", "bold-italic"};
  ASSERT_EQ(index.size(), families.size() * 4);
  std::size_t at = 4 + size, found = 0;
  for (std::size_t i = 0; i < index.size(); i++) {
    const auto& rec = index[i];
    const std::string family = families[i / 4], face = faces[i % 4];
    EXPECT_EQ(rec.value("family", ""), family);
    EXPECT_EQ(rec.value("face", ""), face);
    auto one = s.call("GET", fontCall(family, face));
    if (one.status == 200) {
      ASSERT_TRUE(rec.contains("length")) << family << " " << face;
      const std::size_t n = rec["length"].get<std::size_t>();
      EXPECT_EQ(all.body.substr(at, n), one.body) << family << " " << face;
      EXPECT_EQ(rec.value("type", ""), one.header("Content-Type")) << family << " " << face;
      at += n;
      found++;
    } else {
      EXPECT_EQ(rec.value("error", ""), one.js().value("error", "")) << family << " " << face;
      EXPECT_FALSE(rec.contains("length")) << family << " " << face;
    }
  }
  EXPECT_EQ(at, all.body.size());
  // Three DejaVu Sans faces twice (letter case does not count), the collection's face, the
  // restricted mono's bold.
  EXPECT_EQ(found, 8u);

  // No family, too many, and no secret: refused.
  EXPECT_EQ(s.call("GET", "/api/fonts").js().value("error", ""), "aucune police demandée");
  std::string many;
  for (int i = 0; i < 65; i++) many += (many.empty() ? "?family=" : "&family=") + std::to_string(i);
  EXPECT_EQ(s.call("GET", "/api/fonts" + many).js().value("error", ""),
            "trop de polices demandées");
  EXPECT_EQ(s.call("GET", "/api/fonts?family=DejaVu%20Sans", "", {}, false).status, 403);
}

// Found under wine, whose machine list also names Debian's fonts outside the font folders: the
// first face of the family was taken, refused, and hid the copy inside a folder.
TEST(Fonts, ACopyOutsideTheFoldersDoesNotHideTheOneInside) {
  fontWorld w;
  tempDir outside;
  const std::string serif = fileBytes(kDejaVu + "DejaVuSerif.ttf");
  put(outside / "DejaVuSerif.ttf", serif);
  // Several links out and one copy in, so that the copy is not simply the first listed.
  for (auto name : {"a.ttf", "b.ttf", "y.ttf", "zz.ttf"})
    ASSERT_EQ(::symlink((outside / "DejaVuSerif.ttf").c_str(), (w.fonts + "/" + name).c_str()), 0);
  put(w.fonts + "/copy.ttf", serif);
  session s;
  auto r = s.call("GET", fontCall("DejaVu Serif", "regular"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, serif);
}

}  // namespace
}  // namespace folvan::ftest
