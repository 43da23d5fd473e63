// The one gate of the test hooks: the environment variables through which a
// test reaches into a test build (INST_TEST_INSTALL_MODE,
// INST_TEST_INSTALLER_HOLD) and makes the Linux layer fail
// (WIN32_LAYER_FAIL_THREAD_TIMERS). Built with INST_TEST_HOOKS only.
#pragma once

// The variable's value; null when it is unset or the build has no hooks.
const char* TestHookVariable(const char* name);
