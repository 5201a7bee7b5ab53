#pragma once

#include <juce_core/juce_core.h>

// Asks the maker's web service for the latest released version of the plug-in.
// Runs synchronously on the caller's thread, bounded by a time-out that covers connecting and
// reading. Returns the "last_version" of the reply as an int, or -1 when there is no usable
// answer: no service configured, no connection, a time-out, an oversized reply, a reply that is
// not a JSON object or has no "last_version".
int checkForUpdate();

// The same check against another service address (tests point it at a loopback server).
// An empty address sends nothing and returns -1.
int checkForUpdate (const juce::String& baseUrl, int timeoutMs);

// The request that checkForUpdate sends to a service at baseUrl.
juce::URL updateQueryUrl (const juce::String& baseUrl);

// The result for a reply body: "last_version" converted to int, -1 without one.
int parseUpdateReply (const juce::String& body);

// Identifies this computer to the service: stable from run to run, a hash that does not reveal
// any hardware identifier.
juce::String updateMachineId();

namespace UpdateCheck
{
constexpr int productNumber = 4;
constexpr int defaultTimeoutMs = 3000;
constexpr size_t replySizeLimit = 4096; // a real reply is a few dozen bytes
} // namespace UpdateCheck
