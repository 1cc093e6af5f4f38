// Reads the input as an infofile, writes it, reads it back and checks that
// both handles hold the same keys, kinds and values. Inputs that read without
// parse errors then get key changes (set anew, kind changed, moved, deleted,
// comments and subkeys added, renamed), and the changed handle must read back
// unchanged as well.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "rolbench/infofile/infofile.h"

namespace {

std::string TempDir() { return FuzzScratchPath("infofile_fuzz"); }

void Fail(const char *what, const std::string &key) {
  fprintf(stderr, "infofile round trip: %s (key '%s')\n", what, key.c_str());
  abort();
}

void Compare(tInfo *a, tInfo *b) {
  std::vector<std::string> keys = Info_ListKeys(a);
  if (keys != Info_ListKeys(b)) Fail("key lists differ", keys.empty() ? std::string() : keys[0]);
  for (const std::string &key : keys) {
    // The getters take C strings and cannot name a key that holds a NUL byte.
    if (key.find('\0') != std::string::npos) continue;
    int kind = Info_KeyKind(a, key.c_str());
    if (kind != Info_KeyKind(b, key.c_str())) Fail("kinds differ", key);
    if (kind == String_Key) {
      const char *va = nullptr;
      const char *vb = nullptr;
      if (Info_GetString(a, key.c_str(), &va) != 0 || Info_GetString(b, key.c_str(), &vb) != 0) {
        Fail("string key unreadable", key);
      }
      if (std::string(va) != std::string(vb)) Fail("values differ", key);
    } else {
      std::vector<std::string> la;
      std::vector<std::string> lb;
      if (Info_GetText(a, key.c_str(), &la) != 0 || Info_GetText(b, key.c_str(), &lb) != 0) {
        Fail("text key unreadable", key);
      }
      if (la != lb) Fail("text lines differ", key);
    }
  }
}

// Keys that a C string names and a setter accepts.
bool Editable(const std::string &key) { return !key.empty() && key.find('\0') == std::string::npos; }

void Edit(tInfo *inf, const uint8_t *data, size_t size) {
  std::vector<std::string> keys = Info_ListKeys(inf);
  for (size_t i = 0; i < keys.size(); i++) {
    const char *key = keys[i].c_str();
    if (!Editable(keys[i]) || Info_KeyKind(inf, key) == No_Key) continue;
    uint8_t op = size > 0 ? static_cast<uint8_t>(data[i % size] + i) % 8 : 0;
    int kind = Info_KeyKind(inf, key);
    const char *v = nullptr;
    std::vector<std::string> lines;
    if (kind == String_Key) {
      Info_GetString(inf, key, &v);
    } else {
      Info_GetText(inf, key, &lines);
    }
    switch (op) {
      case 0:
        if (kind == String_Key) {
          Info_SetString(inf, key, std::string(v).c_str());
        } else {
          Info_SetText(inf, key, lines);
        }
        break;
      case 1:
        if (kind == String_Key) {
          Info_SetText(inf, key, {std::string(v), std::string()});
        } else {
          std::string joined;
          for (const std::string &l : lines) joined += l + " ";
          Info_SetString(inf, key, joined.c_str());
        }
        break;
      case 2:
        Info_MoveKey(inf, nullptr, key);
        break;
      case 3: {
        const std::string &other = keys[(i + 1) % keys.size()];
        if (Info_KeyKind(inf, other.c_str()) != No_Key) Info_MoveKey(inf, other.c_str(), key);
        break;
      }
      case 4:
        Info_DeleteKey(inf, key);
        break;
      case 5:
        Info_AddComment(inf, key, i % 2 == 0 ? "# added" : "");
        break;
      case 6:
        Info_SetString(inf, (keys[i] + ".Sub").c_str(), "new");
        break;
      default:
        InfoKey_Rename(inf, key, (keys[i] + "_r").c_str());
        break;
    }
  }
}

// Removes the temporary files when the input is done.
struct TempFiles {
  std::string in;
  std::string out;
  ~TempFiles() {
    unlink(in.c_str());
    unlink(out.c_str());
  }
};

int RoundTrip(const uint8_t *data, size_t size, const std::string &in, const std::string &out) {
  FILE *f = fopen(in.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  if (fclose(f) != 0) abort();

  InfoHandle first;
  int errors = Info_ReadFile(first, in.c_str(), nullptr);
  if (errors < 0) return 0;
  if (Info_Write(first, out.c_str()) != 0) Fail("write failed", std::string());
  InfoHandle second;
  int again = Info_ReadFile(second, out.c_str(), nullptr);
  if (again < 0) Fail("written file unreadable", std::string());
  if (errors == 0 && again != 0) Fail("written file has parse errors", std::string());
  Compare(first, second);
  if (errors != 0) return 0;

  // A key that begins with '.' (from a prefix that does) reads back only
  // below its own prefix line, so such files are not changed.
  for (const std::string &key : Info_ListKeys(second)) {
    if (!key.empty() && key[0] == '.') return 0;
  }
  Edit(second, data, size);
  if (Info_Write(second, out.c_str()) != 0) Fail("write after changes failed", std::string());
  InfoHandle third;
  if (Info_ReadFile(third, out.c_str(), nullptr) != 0) Fail("changed file has parse errors", std::string());
  Compare(second, third);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string base = TempDir();
  TempFiles files{base + ".in", base + ".out"};
  return RoundTrip(data, size, files.in, files.out);
}
