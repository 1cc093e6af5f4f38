#pragma once

#include "rolbench/framework/tire.h"

// A tire slot for one test: starts empty and deletes its tire (with the
// parameter set) when it goes out of scope, also after a failed assertion.
struct OwnedTireSlot : TireSlot {
  OwnedTireSlot() : TireSlot{} {}
  ~OwnedTireSlot() { Tire_Delete(this); }
  OwnedTireSlot(const OwnedTireSlot &) = delete;
  OwnedTireSlot &operator=(const OwnedTireSlot &) = delete;
};
