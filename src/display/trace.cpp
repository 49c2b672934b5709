#include "display/trace.h"

#include <cstdarg>
#include <cstdio>

Host* TheHost = nullptr;

void TraceOp(const char* op, const char* format, ...) {
  if (!TheHost || !TheHost->Tracing()) return;
  char args[1024] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(args, sizeof args, format, ap);
    va_end(ap);
  }
  TheHost->Trace(op, args);
}
