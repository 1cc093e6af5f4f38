/*
 * Builds, duplicates and releases the tire held in a TireSlot. Tire_New reads a parameter file and
 * Tire_NewFromParams takes a set already filled; both end in CreateInstance, which snapshots the
 * keys, finds the kind through the FileIdent, looks up its model and lets that create the
 * instance. Tire_Clone runs this path again from the snapshot, while Tire_Copy asks the kind to
 * duplicate its instance where it can. Creation overwrites the slot's pointers without releasing
 * them, so a slot already in use has to go through Tire_Delete first.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rolbench/framework/path.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"

namespace {

constexpr size_t kKindWordMax = 127;  // longest kind word of a FileIdent
constexpr const char *kSpace = " \t\n\r\f\v";  // what separates the words of a FileIdent

// Substitute parameter set of a tire whose file cannot be read; it names a
// kind that is never registered, so creation ends as "unknown kind".
void SetDummyKeys(tInfo *params) {
  Info_SetString(params, "FileIdent", Tire_FileIdent("Dummy", 1).c_str());
  Info_SetString(params, "TireKind", "Dummy");
  Info_SetString(params, "Wheel.mass", "0.001");
  Info_SetString(params, "Wheel.I", "0.0\t0.0\t0.0");
  Info_SetString(params, "Carrier.mass", "0.0");
  Info_SetString(params, "Carrier.I", "0.0\t0.0\t0.0");
}

}  // namespace

// Numbers 0 and 1 are the front pair, 2 and 3 the rear one; from 4 up it is rear2, and a negative
// number reads as front.
const char *Tire_PositionWord(int tireNo) {
  if (tireNo <= 1) return "front";
  if (tireNo <= 3) return "rear";
  return "rear2";
}

const char *Tire_SideWord(int side) { return side == TS_Left ? "left" : "right"; }

// The field converted counts the parts found: 0 without the prefix or a kind, 1 with a kind only,
// 2 with a version as well. With className "Tire", "Veltrane-Tire-Linear 3" gives kind Linear,
// version 3 and converted 2; "Veltrane-Tire-Linear-3" has no blank to split at, so the kind is
// Linear-3 and converted stays 1.
TireFileIdent Tire_ParseFileIdent(const char *text, const char *className) {
  TireFileIdent f{0, "", 0};
  const std::string ident = text != nullptr ? text : "";
  const std::string prefix = std::string("Veltrane-") + className + "-";
  if (ident.compare(0, prefix.size(), prefix) != 0) return f;
  const char *p = ident.c_str() + prefix.size();
  p += strspn(p, kSpace);
  const size_t n = strcspn(p, kSpace);
  if (n == 0) return f;
  f.kind.assign(p, n);
  f.converted = 1;

  const char *rest = p + n;
  char *end = nullptr;
  // strtol skips the blanks before the number and stops at the first character that does not fit,
  // so "3b" reads as 3; end still at rest means there was no number.
  const long v = strtol(rest, &end, 10);
  if (end == rest) return f;
  // Where long is wider than int, 3000000000 would not survive the cast; clamped, it becomes
  // 2147483647.
  f.version = static_cast<int>(std::clamp(v, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)));
  f.converted = 2;
  return f;
}

std::string Tire_FileIdent(const char *kind, int version, const char *className, char separator) {
  return std::string("Veltrane-") + className + "-" + kind + separator + std::to_string(version);
}

std::optional<std::string> Model_KindFromFileIdent(tInfo *params, const char *className, int minVersion,
                                                   int maxVersion, int *outVersion) {
  const char *ident = InfoKey_StrDef(params, "FileIdent", nullptr);
  if (ident == nullptr) {
    Log_Error(EC_Init, "%s: Missing FileIdent", className);
    return std::nullopt;
  }
  // From here on a rejected FileIdent leaves 0 behind; a missing one has left *outVersion
  // untouched.
  if (outVersion != nullptr) *outVersion = 0;

  const TireFileIdent f = Tire_ParseFileIdent(ident, className);
  if (f.converted < 2 || f.kind.size() > kKindWordMax) {
    const std::string expected = std::string("Veltrane-") + className + "-<Kind> <Id>";
    Log_Error(EC_Init, "%s: Unsupported file format (got '%s', expected '%s')", className, ident, expected.c_str());
    return std::nullopt;
  }
  const int version = f.version;

  // A negative bound switches the range check off; CreateInstance passes -1 for both and so takes
  // any version.
  if (minVersion >= 0 && maxVersion >= 0) {
    if (minVersion == maxVersion && version != minVersion) {
      Log_Error(EC_Init, "%s: Unsupported version (got %d, expected %d)", className, version, minVersion);
      return std::nullopt;
    }
    if (version < minVersion || version > maxVersion) {
      Log_Error(EC_Init, "%s: Unsupported version (got %d, expected %d..%d)", className, version, minVersion,
                maxVersion);
      return std::nullopt;
    }
  }
  if (outVersion != nullptr) *outVersion = version;
  return f.kind;
}

namespace {

// A new parameter set with the keys and values of the given one.
tInfo *CopyKeys(tInfo *from) {
  // The getters hand out expanded values, so the new set holds plain text where the old one had
  // references. The caller owns the new set.
  tInfo *to = Info_Create();
  for (const std::string &key : Info_ListKeys(from)) {
    std::vector<std::string> lines;
    const char *value = nullptr;
    if (Info_KeyKind(from, key.c_str()) == Text_Key && Info_GetText(from, key.c_str(), &lines) == 0) {
      Info_SetText(to, key.c_str(), lines);
    } else if (Info_GetString(from, key.c_str(), &value) == 0) {
      Info_SetString(to, key.c_str(), value);
    }
  }
  return to;
}

// Looks up the kind the slot's parameter set names and creates the instance;
// result is what reading the file gave (TN_Ok, or TN_Unreadable for the substitute set).
int CreateInstance(TireSlot *slot, const std::string &fname, int tireNo, int side, const LogErrorMark &mark,
                   int result) {
  // Taken before New runs, because a kind may add keys to params; Tire_Clone and Tire_Copy start
  // from this snapshot.
  slot->original = CopyKeys(slot->params);
  const std::optional<std::string> kind =
      Model_KindFromFileIdent(slot->params, Model_ClassName(MC_Tire), -1, -1, nullptr);
  const TireModel *model = kind ? Model_Lookup(MC_Tire, kind->c_str()) : nullptr;
  if (model == nullptr) {
    result = TN_UnknownKind;
  } else {
    // The model is copied by value, so Tire_Delete can clear function pointers in the slot without
    // touching the model that was looked up.
    slot->model = *model;
    if (slot->model.New != nullptr) {
      const std::string dir = Path_DirName(fname);
      slot->instance = slot->model.New(slot->params, dir.c_str(), tireNo, side);
    }
    if (slot->instance == nullptr) {
      result = TN_KindFailed;
    } else {
      // The instance is an untyped pointer, so this cast requires that what New returns can be
      // used as a TireCommon.
      static_cast<TireCommon *>(slot->instance)->initialised = 1;
      if (slot->model.OnNew != nullptr) slot->model.OnNew(slot->instance);
    }
  }

  // The closing message needs a file name and is left out once the mark taken at the start of
  // creation has moved.
  if ((result == TN_UnknownKind || result == TN_KindFailed) && !fname.empty() && !mark.Moved()) {
    Log_Error(EC_Init, "%s, file '%s' (%s %s)",
              result == TN_UnknownKind ? "Unknown tire kind" : "Tire initialisation failed",
              fname.c_str(), Tire_PositionWord(tireNo), Tire_SideWord(side));
  }
  return result;
}

}  // namespace

int Tire_New(TireSlot *slot, const char *fileName, int tireNo, int side) {
  // Set before the file is read, so that the mark covers the read as well as the creation.
  const LogErrorMark mark;
  const std::string fname = fileName != nullptr ? fileName : "";
  int result = TN_Ok;
  slot->fileName = fname;

  slot->params = Info_Create();
  // Syntax errors (1) count like an unreadable file (-1): the substitute keys then replace
  // whatever FileIdent the read gave.
  if (fname.empty() || InfoFile_Read(slot->params, fname.c_str(), "Tire") != 0) {
    result = TN_Unreadable;
    SetDummyKeys(slot->params);
  }
  return CreateInstance(slot, fname, tireNo, side, mark, result);
}

// The slot takes over params, also when creation fails: Tire_Delete destroys the set, so the
// caller must not.
int Tire_NewFromParams(TireSlot *slot, tInfo *params, const char *fileName, int tireNo, int side) {
  const LogErrorMark mark;
  slot->params = params;
  slot->fileName = fileName != nullptr ? fileName : "";
  return CreateInstance(slot, slot->fileName, tireNo, side, mark, TN_Ok);
}

// The kind's New runs afresh on the keys as read, so nothing the source instance has computed
// since is handed to it. A source without an instance has no position to give, and the clone
// becomes tire 0 on the left.
int Tire_Clone(const TireSlot &source, TireSlot *copy) {
  tInfo *params = CopyKeys(source.original != nullptr ? source.original : source.params);
  const TireCommon *tc = static_cast<const TireCommon *>(source.instance);
  return Tire_NewFromParams(copy, params, source.fileName.c_str(), tc != nullptr ? tc->tireNo : 0,
                            tc != nullptr ? tc->side : TS_Left);
}

// When the kind's Copy returns null, the target slot has not been changed yet.
int Tire_Copy(const TireSlot &source, TireSlot *copy) {
  if (source.instance == nullptr || source.model.Copy == nullptr) return Tire_Clone(source, copy);
  void *instance = source.model.Copy(source.instance);
  if (instance == nullptr) return TN_KindFailed;
  copy->model = source.model;
  copy->instance = instance;
  // The parameter set as read, not as the kind left it (a Magic Formula tire
  // merges its hundreds of property-file keys in): the copy needs neither to
  // evaluate, and a clone of the copy reads the set as read.
  tInfo *asRead = source.original != nullptr ? source.original : source.params;
  copy->params = CopyKeys(asRead);
  copy->original = CopyKeys(asRead);
  copy->fileName = source.fileName;
  copy->IF = TireIF{};
  if (copy->model.OnNew != nullptr) copy->model.OnNew(copy->instance);
  return TN_Ok;
}

void Tire_Delete(TireSlot *slot) {
  slot->model.New = nullptr;
  slot->model.Calc = nullptr;
  // The instance goes before the parameter sets, since New was given params and the kind may still
  // refer to it. Once everything is null, a second Tire_Delete finds nothing left to release.
  if (slot->model.Delete != nullptr && slot->instance != nullptr) slot->model.Delete(slot->instance);
  slot->instance = nullptr;
  slot->model.Delete = nullptr;
  Info_Destroy(slot->params);
  slot->params = nullptr;
  Info_Destroy(slot->original);
  slot->original = nullptr;
}
