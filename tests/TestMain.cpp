#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's timers and message-thread objects need the framework initialised for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
