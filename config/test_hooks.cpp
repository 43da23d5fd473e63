#include "config/test_hooks.h"

#include <cstdlib>

// INST_TEST_HOOKS_ON (1 or 0) is set for this file alone, so a build without
// the hooks differs from a test build in this one object.
const char* TestHookVariable(const char* name) { return INST_TEST_HOOKS_ON ? std::getenv(name) : nullptr; }
