/*
 * Keeps the registered model kinds in one linked list per class, newest entry first. Registration
 * checks a record, fills in its version range and puts it at the head under an exclusive lock;
 * lookup walks the same list under a shared lock and returns the first match. Entries are not
 * removed, so a pointer to a record stays good after the lock is released.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"

namespace {

constexpr int kClassMin = 1;
constexpr int kClassMax = 25;
constexpr size_t kKindNameMax = 63;  // longest kind name an entry keeps

struct Entry {
  std::string name;
  TireModel model;
  std::unique_ptr<Entry> next;  // next (older) entry of the same class
};

std::unique_ptr<Entry> &ClassList(int modelClass) {
  // Indexed directly by class number, so slot 0 stays empty; callers must check ValidClass first.
  static std::unique_ptr<Entry> lists[kClassMax + 1];
  return lists[modelClass];
}

// The registry is written while the kinds register (once, at start-up) and
// read by every tire creation after, from any thread.
std::shared_mutex &RegistryLock() {
  // Built on first use, so it is ready even for a kind that registers during static
  // initialisation.
  static std::shared_mutex lock;
  return lock;
}

bool ValidClass(int modelClass) { return modelClass >= kClassMin && modelClass <= kClassMax; }

bool InRange(long v, long lo, long hi) { return v >= lo && v <= hi; }

}  // namespace

const char *Model_ClassName(int modelClass) {
  switch (modelClass) {
    case 1: return "PTEngine";
    case 2: return "PTClutch";
    case 3: return "PTGearBox";
    case 4: return "PTDriveLine";
    case 5: return "PowerTrain";
    case 6: return "PTGenCoupling";
    case 7: return "Steering";
    case 8: return "Brake";
    case 10: return "Tire";
    case 11: return "Aero";
    case 12: return "SuspExtFrcs";
    case 13: return "KnC";
    case 14: return "KnC_Kin";
    case 15: return "KnC_Com";
    case 19: return "MCycleSuspFront";
    case 20: return "MCycleSuspRear";
    case 21: return "MCycleSuspFrcEl";
    case 22: return "Supplement";
    case 23: return "UserDriver";
    case 24: return "VehicleControl";
    // Numbers without a name, such as 9, can still be valid classes: ValidClass decides that, not
    // this text.
    default: return "";
  }
}

int Model_Register(int modelClass, const char *kindName, const TireModel *model) {
  const char *what = "Model Register";
  const char *className = Model_ClassName(modelClass);
  if (!ValidClass(modelClass)) {
    Log_Error(EC_General, "%s: Unsupported model class '%s'/%d for model '%s'", what, className, modelClass,
              kindName != nullptr ? kindName : "");
    return -2;
  }
  if (model == nullptr || kindName == nullptr || kindName[0] == '\0') {
    Log_Error(EC_General, "%s: %s model with empty KindStr", what, className);
    return -3;
  }
  if (model->New == nullptr) {
    Log_Error(EC_General, "%s: %s model '%s' requires a New function", what, className, kindName);
    return -4;
  }
  TireModel rec = *model;
  // Version 0 with compatible version 0 becomes 1/1, and 5 with 0 becomes 5/5. This must come
  // before the range check, which uses both values.
  if (rec.VersionId <= 0) rec.VersionId = 1;
  if (rec.CompatVersionId <= 0) rec.CompatVersionId = rec.VersionId;
  const long lo = rec.CompatVersionId, hi = rec.VersionId;

  // Held over both the search and the insertion, so that two threads registering the same kind
  // can't both pass the check.
  std::unique_lock<std::shared_mutex> lock(RegistryLock());
  std::unique_ptr<Entry> &head = ClassList(modelClass);
  for (const Entry *e = head.get(); e != nullptr; e = e->next.get()) {
    if (e->name != kindName) continue;
    const long elo = e->model.CompatVersionId, ehi = e->model.VersionId;
    // One kind may have several entries with different version ranges. With 2/1 registered, 3/2 is
    // refused because its lower bound 2 lies in 1 to 2, while 4/3 is accepted.
    if (InRange(lo, elo, ehi) || InRange(hi, elo, ehi)) {
      Log_Error(EC_General, "%s %s: '%s' is already defined, tried to register version %ld/%ld, found %ld/%ld", what,
                className, kindName, hi, lo, ehi, elo);
      return -4;
    }
  }

  auto entry = std::make_unique<Entry>();
  entry->name = std::string(kindName).substr(0, kKindNameMax);
  entry->model = rec;
  // The old head moves into the new entry before head is overwritten; the entries themselves stay
  // at their addresses, so pointers from earlier lookups remain valid.
  entry->next = std::move(head);
  head = std::move(entry);
  // Released before the callback, since an OnNew that looks up or registers a kind would otherwise
  // block on this lock.
  lock.unlock();
  if (rec.OnNew != nullptr) rec.OnNew(nullptr);
  return 0;
}

const TireModel *Model_Lookup(int modelClass, const char *text) {
  if (!ValidClass(modelClass) || text == nullptr || text[0] == '\0') return nullptr;
  char word[kKindNameMax + 2];  // one character more than a name may have, so longer words match nothing
  int version = 0;
  // The width 64 leaves room for the terminating null in word. Without a readable number after the
  // name, version stays 0.
  if (sscanf(text, "%64s %d", word, &version) < 1) return nullptr;
  if (strlen(word) > kKindNameMax) return nullptr;
  const std::shared_lock<std::shared_mutex> lock(RegistryLock());
  for (const Entry *e = ClassList(modelClass).get(); e != nullptr; e = e->next.get()) {
    if (e->name != word) continue;
    // Version 0 takes the entry registered last, whatever its range; version 2 takes the first one
    // whose range holds 2.
    if (version == 0 || InRange(version, e->model.CompatVersionId, e->model.VersionId)) return &e->model;
  }
  return nullptr;
}
