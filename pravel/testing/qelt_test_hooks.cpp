// The access layer put back as at process start, between tests (see
// qelt_test_hooks.h): it reaches the layer's state through the layer's
// internal header, so that nothing of it is in the library.
#include "qelt_test_hooks.h"

#include <cstdio>

#include "pravel/qelt_internal.h"

void qelt::qelt_reset_for_tests() {
  g_initialised = false;
  for (int i = 0; i < kSlots; ++i) {
    g_slots[i] = Slot{};
    g_ctx[i] = Context{};
  }
  db_current = 0;
  g_rep = ReportState{};
  if (g_perf.file != nullptr) std::fclose(g_perf.file);
  g_perf = PerfState{};
  g_last_asked = -1;
}
