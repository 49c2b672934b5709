// The show's side of the host's trace.
#pragma once

#include "platform/host.h"

// printf-style helper for Host::Trace; formats only when the host is tracing.
void TraceOp(const char* op, const char* format = nullptr, ...)
    __attribute__((format(printf, 2, 3)));
