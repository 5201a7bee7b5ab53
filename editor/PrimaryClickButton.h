#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A button that only a primary click presses. A right click (or a Mac's control-click) leaves it
// as it is and calls onSecondaryClick instead, where the window offers its menu: a player
// reaching for the size menu must not switch the pedal off or change its quality on the way.
template <typename ButtonType>
class PrimaryClickButton : public ButtonType
{
public:
    using ButtonType::ButtonType;

    std::function<void()> onSecondaryClick;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! isPrimary (e))
        {
            if (e.mods.isPopupMenu() && onSecondaryClick != nullptr)
                onSecondaryClick();
            return;
        }

        ButtonType::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (isPrimary (e))
            ButtonType::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (isPrimary (e))
            ButtonType::mouseUp (e);
    }

private:
    static bool isPrimary (const juce::MouseEvent& e) noexcept { return e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu(); }
};
