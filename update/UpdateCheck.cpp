#include "update/UpdateCheck.h"

#if JUCE_LINUX
 #include "update/CurlLibrary.h"
#endif

#include <atomic>
#include <thread>

int checkForUpdate()
{
    return checkForUpdate (MORRASK_UPDATE_SERVICE_URL, UpdateCheck::defaultTimeoutMs);
}

juce::String updateMachineId()
{
    // JUCE's device ID is already a 64-bit hash of board and CPU data; hashing it again with our
    // own salt keeps it from matching any other product's identifier for the same machine.
    static const auto id = juce::String::toHexString (("morrask:" + juce::SystemStats::getUniqueDeviceID()).hashCode64());
    return id;
}

juce::URL updateQueryUrl (const juce::String& baseUrl)
{
    return juce::URL (baseUrl.trimCharactersAtEnd ("/") + "/")
        .withParameter ("layout", "blank")
        .withParameter ("controller", "rapi")
        .withParameter ("action", "check_for_update")
        .withParameter ("plugin_id", juce::String (UpdateCheck::productNumber))
        .withParameter ("key", MORRASK_UPDATE_SERVICE_KEY)
        .withParameter ("machine_id", updateMachineId());
}

int parseUpdateReply (const juce::String& body)
{
    return (int) juce::JSON::parse (body).getProperty ("last_version", -1);
}

int checkForUpdate (const juce::String& baseUrl, int timeoutMs)
{
    if (baseUrl.isEmpty())
        return -1;

#if JUCE_LINUX
    // Without a libcurl on the system there is no transfer to make: no notice, as when offline.
    if (! CurlLibrary::available())
        return -1;
#endif

    // With curl, neither connecting nor reading is bounded by JUCE's own time-out: a server that
    // accepts and never answers would hold the message thread for minutes. The transfer runs on
    // a helper thread; when the deadline passes the stream is cancelled, which makes curl give up,
    // and the helper is joined before returning, so nothing outlives the call.
    juce::WebInputStream stream (updateQueryUrl (baseUrl), false);
    stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (5);

    juce::MemoryBlock body;
    std::atomic<bool> complete { false };
    juce::WaitableEvent finished;

    std::thread transfer ([&] {
        if (stream.connect (nullptr))
        {
            char buffer[1024];

            for (;;)
            {
                const auto bytesRead = stream.read (buffer, (int) sizeof (buffer));
                if (bytesRead <= 0)
                {
                    complete = true;
                    break;
                }

                body.append (buffer, (size_t) bytesRead);
                if (body.getSize() > UpdateCheck::replySizeLimit)
                    break;
            }
        }

        finished.signal();
    });

    const bool inTime = finished.wait (timeoutMs);
    if (! inTime)
        stream.cancel(); // a cancelled read ends like a finished one: its body is discarded

    transfer.join();

    if (! inTime || ! complete)
        return -1;

    return parseUpdateReply (body.toString());
}
