/*
 * Sizes each channel's input ring and sets the fade's step and starting share.
 */
#include "engine/DelayedInputFade.h"

#include "engine/SwitchFade.h"

void DelayedInputFade::prepare (double sampleRate, int capacity, float share)
{
    for (auto& ring : inputs)
        ring.allocate (capacity);

    fade.increment = SwitchFade::incrementPerSample (sampleRate);
    fade.share = share;
}
