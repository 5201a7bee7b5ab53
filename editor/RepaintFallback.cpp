/*
 * Each vertical blank stamps the time, and a 60 Hz timer flushes pending repaints once that stamp
 * is 50 ms old.
 */
#include "editor/RepaintFallback.h"

RepaintFallback::RepaintFallback (juce::Component& c)
    : component (c), lastVBlank (juce::Time::getMillisecondCounterHiRes()),
      vBlank (&c, [this] { lastVBlank = juce::Time::getMillisecondCounterHiRes(); })
{
    startTimerHz (60);
}

void RepaintFallback::timerCallback()
{
    if (juce::Time::getMillisecondCounterHiRes() - lastVBlank < silenceMilliseconds)
        return;

    // Null while the component is in no window.
    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();
}
