#include <algorithm>
#include <cstdlib>

#include "fonts.h"
#include "sys.h"

namespace folvan {

namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A family name never holds a folder separator, a drive colon or a control character, and is
// short: anything else is refused before any lookup, so that no name can lead to a file.
bool plausibleName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return name != "." && name != "..";
}

bool inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path[folder.size()] == '/' || path[folder.size()] == '\\');
}

byteReader fileReader(const std::shared_ptr<sys::inFile>& f) {
  return [f](std::uint64_t offset, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      auto r = f->readAt(static_cast<std::int64_t>(offset + got), &out[got], n - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  };
}

constexpr std::size_t kFontLimit = 64u << 20;  // the largest font file served

}  // namespace

void fontCatalogue::build() {
  if (built_) return;
  built_ = true;
  auto listed = sys::listFonts();
  if (!listed) return;
  for (const auto& folder : listed.value.folders)
    if (auto real = sys::realPath(folder)) folders_.push_back(real.value);
  for (const auto& path : listed.value.files) {
    auto opened = sys::openForReading(path);
    if (!opened) continue;
    auto faces = readFaces(fileReader(opened.value));
    if (!faces) continue;
    for (const auto& f : faces.value) faces_.push_back({path, f});
  }
}

std::vector<installedFace> fontCatalogue::faces() {
  std::lock_guard<std::mutex> l(mu_);
  build();
  return faces_;
}

result<servedFont> fontCatalogue::serve(const std::string& family, bool bold, bool italic) {
  if (!plausibleName(family)) return result<servedFont>::fail("nom de police non valable");
  const std::string want = lower(family);
  const int weight = bold ? 700 : 400;
  std::vector<installedFace> candidates;
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> l(mu_);
    build();
    folders = folders_;
    for (const auto& f : faces_) {
      // Bold is a weight of 600 or more; the nearest weight on that side is taken.
      if (f.face.italic != italic || (f.face.weight >= 600) != bold) continue;
      for (const auto& n : f.face.families)
        if (lower(n) == want) {
          candidates.push_back(f);
          break;
        }
    }
  }
  if (candidates.empty()) return result<servedFont>::fail("police introuvable");
  std::stable_sort(candidates.begin(), candidates.end(),
                   [weight](const installedFace& x, const installedFace& y) {
                     return std::abs(x.face.weight - weight) < std::abs(y.face.weight - weight);
                   });
  // The nearest face whose real place is inside a font folder: a list may also name copies
  // elsewhere (wine, for one, lists the Linux fonts by their Z: paths).
  installedFace best;
  result<std::string> real = result<std::string>::fail("police hors des dossiers de polices");
  for (const auto& c : candidates) {
    auto r = sys::realPath(c.path);
    bool inFolder = false;
    for (const auto& folder : folders) inFolder = inFolder || (r && inside(r.value, folder));
    if (inFolder) {
      best = c;
      real = r;
      break;
    }
  }
  if (!real) return result<servedFont>::fail(*real.err);
  auto data = sys::readFile(real.value, kFontLimit);
  if (!data) return result<servedFont>::fail("la police ne peut pas être lue : " + *data.err);
  // The permission of the bytes served, not of what was read when the list was made.
  auto faces = readFaces([&data](std::uint64_t offset, std::size_t n) {
    return offset >= data.value.size() ? std::string() : data.value.substr(offset, n);
  });
  if (!faces || static_cast<std::size_t>(best.face.index) >= faces.value.size())
    return result<servedFont>::fail("ce n’est pas une police");
  const sfntFace& face = faces.value[static_cast<std::size_t>(best.face.index)];
  if (!embeddingAllowed(face.fsType))
    return result<servedFont>::fail("la licence de cette police interdit de l’incorporer");
  auto one = standaloneFace(data.value, face.index);
  if (!one) return result<servedFont>::fail(*one.err);
  return {{one.value, face.cff}, {}};
}

}  // namespace folvan
