// A second process for the named-mutex tests: creates the mutex given as its
// first argument and prints "new" or "exists". With "hold" it then keeps the
// handle until it is killed (or a minute has passed, so none is ever left over).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "platform/linux/text_conversion.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::wstring name = layer::WidenUtf8(argv[1]);
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (!mutex) return 3;
  std::puts(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
  std::fflush(stdout);
  if (std::strcmp(argv[2], "hold") == 0) {
    alarm(60);
    for (;;) pause();
  }
  // At once, without the run-time's exit work: a sanitizer's leak check runs
  // there in a helper task that shares this process's files, and it would
  // hold the name's lock a moment past the parent's waitpid.
  _exit(0);
}
