/*
 * Formats operation arguments on the stack and hands them to TheHost, doing nothing without a host
 * that is tracing.
 */
#include "display/trace.h"

#include <cstdarg>
#include <cstdio>

void TraceOp(const char* op, const char* format, ...) {
  if (!TheHost || !TheHost->Tracing()) return;
  char args[1024] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    // Output past 1,023 characters is cut.
    std::vsnprintf(args, sizeof args, format, ap);
    va_end(ap);
  }
  TheHost->Trace(op, args);
}

void TraceWaitOp(const char* op, unsigned ms) {
  if (!TheHost || !TheHost->Tracing()) return;
  char args[16];
  std::snprintf(args, sizeof args, "%u", ms);
  TheHost->TraceWait(op, args);
}
