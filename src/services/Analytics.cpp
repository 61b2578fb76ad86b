/*
 * Holds one process-wide flag that Initialize raises and ResetForTests lowers, with no other
 * effect.
 */
#include "services/Analytics.h"

namespace td {

namespace {
bool g_initialized = false;
}

void Analytics::Initialize() { g_initialized = true; }
bool Analytics::IsInitialized() { return g_initialized; }
void Analytics::ResetForTests() { g_initialized = false; }

} // namespace td
