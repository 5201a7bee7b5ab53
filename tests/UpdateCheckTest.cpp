#include "editor/DirtHornAudioProcessorEditor.h"
#include "processor/DirtHornAudioProcessor.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#ifdef _WIN32
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
#ifdef _WIN32
using RawSocket = SOCKET;
constexpr int noSignal = 0; // Winsock raises no signal when the peer has hung up.
void closeSocket (RawSocket s)
{
    ::closesocket (s);
}
RawSocket nonBlockingSocket()
{
    const auto s = ::socket (AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    ::ioctlsocket (s, FIONBIO, &on);
    return s;
}
#else
using RawSocket = int;
constexpr int noSignal = MSG_NOSIGNAL; // the client hangs up on purpose in some tests
void closeSocket (RawSocket s)
{
    ::close (s);
}
RawSocket nonBlockingSocket()
{
    return ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
}
#endif

// A one-connection HTTP server on 127.0.0.1 that answers with a fixed body, stalls, or floods.
// Every wait is bounded, so it ends by itself even if the client never comes.
class LoopbackServer
{
public:
    enum class Behaviour
    {
        answer,
        stall,
        flood
    };

    explicit LoopbackServer (Behaviour behaviourToUse, std::string bodyToSend = {})
        : behaviour (behaviourToUse), body (std::move (bodyToSend))
    {
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        thread = std::thread ([this] { serve(); });
    }

    ~LoopbackServer()
    {
        stopping = true;
        thread.join();
    }

    juce::String url() const { return "http://127.0.0.1:" + juce::String (port); }

    juce::String requestLine()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return request.upToFirstOccurrenceOf ("\r\n", false, false);
    }

private:
    static constexpr int maximumLifeMs = 10000;

    bool waitFor (juce::StreamingSocket& socket, bool forReading, int maximumMs)
    {
        for (int waited = 0; waited < maximumMs && ! stopping; waited += 20)
            if (socket.waitUntilReady (forReading, 20) == 1)
                return true;
        return false;
    }

    bool sendAll (juce::StreamingSocket& socket, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size() && ! stopping)
        {
            if (! waitFor (socket, false, maximumLifeMs))
                return false;
            const auto n = ::send ((RawSocket) socket.getRawSocketHandle(), data.data() + sent, (int) (data.size() - sent),
                                   noSignal);
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    }

    void serve()
    {
        if (! waitFor (listener, true, maximumLifeMs))
            return;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            return;

        juce::String received;
        while (! received.contains ("\r\n\r\n") && waitFor (*client, true, 2000))
        {
            char buffer[512];
            const auto n = client->read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                break;
            received += juce::String::fromUTF8 (buffer, n);
        }

        {
            const std::lock_guard<std::mutex> lock (mutex);
            request = received;
        }

        switch (behaviour)
        {
            case Behaviour::answer:
                sendAll (*client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                break;

            case Behaviour::stall:
                for (int waited = 0; waited < maximumLifeMs && ! stopping; waited += 20)
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                break;

            case Behaviour::flood:
            {
                // A valid answer buried in a megabyte of padding: read whole, it would say 2.
                std::string flood = "{\"last_version\": 2, \"padding\": \"" + std::string (1 << 20, 'x') + "\"}";
                sendAll (*client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + std::to_string (flood.size()) + "\r\n\r\n" + flood);
                break;
            }
        }

        client->close();
    }

    const Behaviour behaviour;
    const std::string body;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    juce::String request;
    std::thread thread;
};

// A loopback port whose listen queue is full: Linux then drops further SYNs, so a connection
// attempt hangs exactly as towards an address that swallows packets. (Wine's sockets are Linux's;
// Windows itself refuses such a connection, which must give -1 in time just the same.)
class SwallowingPort
{
public:
    SwallowingPort()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        ::bind (listener, (const sockaddr*) &address, sizeof (address));
        ::listen (listener, 0);
        socklen_t length = sizeof (address);
        ::getsockname (listener, (sockaddr*) &address, &length);
        port = ntohs (address.sin_port);

        for (auto& filler : fillers)
        {
            filler = nonBlockingSocket();
            ::connect (filler, (const sockaddr*) &address, sizeof (address));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    ~SwallowingPort()
    {
        for (auto filler : fillers)
            closeSocket (filler);
        closeSocket (listener);
    }

    juce::String url() const { return "http://127.0.0.1:" + juce::String (port); }

private:
    juce::StreamingSocket winsockUser; // sets Winsock up before the raw sockets are made
    RawSocket listener {};
    RawSocket fillers[4] {};
    int port = 0;
};

// Wine's WinINet ignores the session's connection and receive time-outs, and closing a request
// from another thread does not end a call blocked in it, so there a server that never answers
// holds the check until it goes away (and a swallowed connection attempt until the system gives
// up, about two minutes). Windows' own WinINet honours both.
bool runningUnderWine()
{
#ifdef _WIN32
    const auto ntdll = GetModuleHandleA ("ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

struct TimedResult
{
    int result;
    double seconds;
};

TimedResult timedCheck (const juce::String& url, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = checkForUpdate (url, timeoutMs);
    return { result, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() };
}
} // namespace

TEST (UpdateCheck, SendsTheSixQueryParametersInOrder)
{
    LoopbackServer server (LoopbackServer::Behaviour::answer, R"({"last_version": 1})");
    EXPECT_EQ (checkForUpdate (server.url(), 2000), 1);

    const auto machineId = updateMachineId();
    EXPECT_TRUE (machineId.isNotEmpty());
    EXPECT_FALSE (machineId.contains (juce::SystemStats::getUniqueDeviceID()));
    EXPECT_EQ (server.requestLine(),
               "GET /?layout=blank&controller=rapi&action=check_for_update&plugin_id=4&key=" MORRASK_UPDATE_SERVICE_KEY
               "&machine_id="
                   + machineId + " HTTP/1.1");
}

TEST (UpdateCheck, WithoutAServiceAddressSendsNothing)
{
    EXPECT_EQ (checkForUpdate ({}, 2000), -1);
    if (juce::String (MORRASK_UPDATE_SERVICE_URL).isEmpty())
    {
        EXPECT_EQ (checkForUpdate(), -1);
    }
}

// Each reply through a real connection into a real editor: the check's result and whether the
// window announces it.
TEST (UpdateCheck, RepliesGiveTheirResultAndNoticeDecision)
{
    const struct
    {
        const char* reply;
        int result;
        bool announced;
    } cases[] = {
        { R"({"last_version": 2})", 2, true },
        { R"({"last_version": 1})", 1, false },
        { R"({"last_version": "3"})", 3, true },
        { R"({"last_version": 2.7})", 2, true },
        { R"({"last_version": 1.9})", 1, false },
        { R"({"last_version": null})", 0, false },
        { R"({})", -1, false },
        { "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>", -1, false },
    };

    DirtHornAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        LoopbackServer server (LoopbackServer::Behaviour::answer, c.reply);
        int result = -99;
        DirtHornAudioProcessorEditor editor (processor, processor.parameters,
                                             [&] { return result = checkForUpdate (server.url(), 2000); });
        EXPECT_EQ (result, c.result);
        EXPECT_EQ (editor.updateOverlay.isVisible(), c.announced);
    }
}

TEST (UpdateCheck, FailuresGiveMinusOneWithinTheTimeOut)
{
    constexpr int timeoutMs = 1000;
    constexpr double allowedSeconds = timeoutMs / 1000.0 + 2.0;

    {
        SCOPED_TRACE ("refused connection");
        juce::String url;
        {
            juce::StreamingSocket closed;
            ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
            url = "http://127.0.0.1:" + juce::String (closed.getBoundPort());
        }
        const auto check = timedCheck (url, timeoutMs);
        EXPECT_EQ (check.result, -1);
        EXPECT_LT (check.seconds, allowedSeconds);
    }
    {
        SCOPED_TRACE ("oversized reply");
        LoopbackServer server (LoopbackServer::Behaviour::flood);
        const auto check = timedCheck (server.url(), timeoutMs);
        EXPECT_EQ (check.result, -1);
        EXPECT_LT (check.seconds, allowedSeconds);
    }
    if (runningUnderWine())
    {
        std::cout << "under Wine: the silent server and the swallowed connection are left out\n";
        return;
    }
    {
        SCOPED_TRACE ("server accepts and never answers");
        LoopbackServer server (LoopbackServer::Behaviour::stall);
        const auto check = timedCheck (server.url(), timeoutMs);
        EXPECT_EQ (check.result, -1);
        EXPECT_LT (check.seconds, allowedSeconds);
    }
    {
        SCOPED_TRACE ("connection attempt never answered");
        SwallowingPort port;
        const auto check = timedCheck (port.url(), timeoutMs);
        EXPECT_EQ (check.result, -1);
        EXPECT_LT (check.seconds, allowedSeconds);
    }
}
