#include "thread_check.h"

#include <cstdio>
#include <cstdlib>

namespace panevo::hostcontrol {
namespace {

thread_local bool tlsTapThread = false;

}  // namespace

void dlThreadCheckFailed(const char* expected, const char* file, int line) {
  fprintf(stderr, "host_control: %s:%d: must run on %s\n", file, line, expected);
  abort();
}

bool dlOnTapThread() { return tlsTapThread; }
void dlMarkTapThread() { tlsTapThread = true; }

}  // namespace panevo::hostcontrol
