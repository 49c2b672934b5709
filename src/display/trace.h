// The show's side of the host's trace.
#pragma once

#include "platform/host.h"

// printf-style helper for Host::Trace; formats only when the host is tracing.
void TraceOp(const char* op, const char* format = nullptr, ...)
    __attribute__((format(printf, 2, 3)));
// The start of a wait of `ms` (not zero), which the host may trace once the wait is over.
void TraceWaitOp(const char* op, unsigned ms);
