#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lumavera
{

/** A page taller than the screen, at its own size, scrolled up and down in
    a viewport that owns it (component id "pageViewport"). The wheel scrolls
    the page and never moves one of its sliders, also a slider the page adds
    later. */
class ScrollingPage : public juce::Viewport
{
public:
    explicit ScrollingPage (std::unique_ptr<juce::Component> page);
    ~ScrollingPage() override;

private:
    /** Keeps the page's sliders off the wheel as its children change. */
    struct WheelRule : juce::ComponentListener
    {
        void componentChildrenChanged (juce::Component& page) override;
    };

    WheelRule wheelRule;

    JUCE_DECLARE_NON_COPYABLE (ScrollingPage)
};

} // namespace lumavera
