// An engine at the HD-frame quality showing on a 1920 x 1080 screen whose
// visible area is the whole screen, with software decoding: the set-up the
// display and multicam suites share.
#pragma once
#include <gtest/gtest.h>

#include "enginecontext.h"
#include "enginesettings.h"
#include "qnvelmgui_driver.h"
#include "vmotion.h"

inline void useHdScreen(EngineContext* ctx) {
  qnguiReset();
  QnguiMetrics m;
  m.screenWidth = 1920;
  m.screenHeight = 1080;
  m.visibleX1 = 1919;
  m.visibleY1 = 1079;
  qnguiSetMetrics(m);
  ASSERT_EQ(vmSetHDVType(ctx, 3), 0);
  ASSERT_EQ(vmSetQuality(ctx, HDV_QUALITY, 0x10), 0);
  ctx->guiScreenWidth = 1920;
  ctx->guiScreenHeight = 1080;
  ctx->displayKind = 1;
}
