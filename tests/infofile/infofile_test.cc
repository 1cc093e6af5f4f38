#include "infofile/infofile.h"
#include <gtest/gtest.h>
TEST(Infofile, Builds) { tInfo *inf = Info_Create(); Info_Destroy(inf); }
