#include "engine/DelayedInputFade.h"

#include "engine/SwitchFade.h"

void DelayedInputFade::prepare (double sampleRate, int capacity, float share)
{
    for (auto& ring : inputs)
        ring.allocate (capacity);

    fade.step = SwitchFade::stepPerSample (sampleRate);
    fade.share = share;
}
