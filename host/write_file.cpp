// Writing a file safely: the bytes go to a temporary file beside the target, which reaches the
// disk and then takes the target's name in one step. Whatever fails, the older file stays as
// it was and the temporary file is removed.
//
// The temporary file has a name of its own for each write, ".<16 random hex digits>.folvan-tmp",
// and is created new, never opened through a name that exists: a link planted in a shared folder
// cannot turn the write into one of another file, and two writes to one path never share a
// file. Of two writes to one path, the later rename wins, with its whole body.
//
// A write that never finished (the host killed mid-way, the machine off) leaves its temporary
// file. Each write removes those of the folder it writes into: names of that exact form, files
// of this user, untouched for ten minutes and not in use by a write under way, in this host or
// another (sys::removeIfStale).
#include <vector>

#include "file_api.h"
#include "sys.h"

namespace folvan {

static constexpr std::size_t kWriteBuffer = 1 << 20;

static constexpr const char* kTemporarySuffix = ".folvan-tmp";
static constexpr std::int64_t kStaleAfterSeconds = 600;

// ".", 16 lower-case hexadecimal digits, ".folvan-tmp": the name of a temporary file of ours.
static bool isTemporaryName(const std::string& name) {
  const std::string suffix = kTemporarySuffix;
  if (name.size() != 1 + 16 + suffix.size() || name[0] != '.') return false;
  for (std::size_t i = 1; i <= 16; i++)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
  return name.compare(17, suffix.size(), suffix) == 0;
}

static void removeStaleTemporaryFiles(const std::string& dir) {
  auto listed = sys::listFolder(dir);
  if (!listed) return;
  for (const auto& e : listed.value)
    if (!e.folder && isTemporaryName(e.name))
      (void)sys::removeIfStale(sys::joinPath({dir, e.name}), kStaleAfterSeconds);
}

error writeFile(const std::string& path, const byteSource& source) {
  const std::string dir = sys::joinPath({path, ".."});
  removeStaleTemporaryFiles(dir);
  auto hex = randomHex(8);
  if (!hex) return "impossible d’écrire " + path + " : " + *hex.err;
  const std::string tmp = sys::joinPath({dir, "." + hex.value + kTemporarySuffix});
  auto created = sys::createNew(tmp);
  if (!created) return "impossible d’écrire " + path + " : " + *created.err;
  std::unique_ptr<sys::outFile> out = std::move(created.value);

  // The body arrives in pieces of a few KiB: gathered into large writes.
  std::vector<char> buf;
  buf.reserve(kWriteBuffer);
  error failure;
  bool complete = source([&](const char* data, std::size_t n) {
    if (buf.size() + n > kWriteBuffer) {
      failure = out->write(buf.data(), buf.size());
      buf.clear();
      if (failure) return false;
    }
    if (n >= kWriteBuffer) {
      failure = out->write(data, n);
      return !failure;
    }
    buf.insert(buf.end(), data, data + n);
    return true;
  });
  if (!complete && !failure) failure = "la transmission s’est arrêtée avant la fin";
  if (!failure && !buf.empty()) failure = out->write(buf.data(), buf.size());
  if (!failure) failure = out->flushAndClose();
  out.reset();
  if (failure) {
    (void)sys::removeFile(tmp);
    return "écriture interrompue : " + *failure;
  }
  if (auto e = sys::replaceFile(tmp, path)) {
    (void)sys::removeFile(tmp);
    return "impossible d’écrire " + path + " : " + *e;
  }
  return {};
}

}  // namespace folvan
