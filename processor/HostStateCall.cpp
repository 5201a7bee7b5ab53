/*
 * Counts nested calls per thread, so an inner one's end leaves isActive() true.
 */
#include "processor/HostStateCall.h"

thread_local int HostStateCall::depth = 0;

HostStateCall::HostStateCall() noexcept
{
    ++depth;
}

HostStateCall::~HostStateCall()
{
    --depth;
}

bool HostStateCall::isActive() noexcept
{
    return depth > 0;
}
