/*
 * Hosts a page in a vertical viewport and switches off wheel handling on its sliders, at
 * construction and again when the page's children change.
 */
#include "editor/theme/ScrollingPage.h"

namespace lumavera
{

namespace
{
    void letTheWheelScroll (juce::Component& component)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&component))
            slider->setScrollWheelEnabled (false);

        for (auto* child : component.getChildren())
            letTheWheelScroll (*child);
    }
}

ScrollingPage::ScrollingPage (std::unique_ptr<juce::Component> page)
{
    setComponentID ("pageViewport");
    setScrollBarsShown (true, false);
    letTheWheelScroll (*page);
    page->addComponentListener (&wheelRule);
    setViewedComponent (page.release(), true);
}

ScrollingPage::~ScrollingPage()
{
    // The base class deletes the page only after wheelRule is destroyed, so the listener must be
    // removed here.
    if (auto* page = getViewedComponent())
        page->removeComponentListener (&wheelRule);
}

void ScrollingPage::WheelRule::componentChildrenChanged (juce::Component& page)
{
    letTheWheelScroll (page);
}

} // namespace lumavera
