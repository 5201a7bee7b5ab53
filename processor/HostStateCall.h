#pragma once

// Marks the calling thread as inside one of the host's state calls (a project or preset load)
// while it lives. What the plug-in would report to the host meanwhile waits until the call has
// returned: some hosts hold a lock through the call that their own handling takes again.
class HostStateCall
{
public:
    HostStateCall() noexcept;
    ~HostStateCall();
    HostStateCall (const HostStateCall&) = delete;
    HostStateCall& operator= (const HostStateCall&) = delete;

    static bool isActive() noexcept;

private:
    static thread_local int depth;
};
