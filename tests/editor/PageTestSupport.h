#pragma once

#include "editor/EditorTestSupport.h"
#include "plugin/ProcessorTestSupport.h"

#include "editor/bands/GeneratedBandLayout.h"

#include <stdexcept>

namespace lumavera::test
{

/** A processor with a home folder of its own, for the dialog pages. */
struct PageFixture
{
    explicit PageFixture (int bands = 6, int lights = 10)
        : processor (makeProcessor (false))
    {
        if (bands != 6)
            processor->setBandConfig (makeGeneratedBandLayout (bands));

        if (lights > 0)
            processor->setChannelMap (makeSpreadChannelMap (lights, processor->getBandConfig().count));
    }

    ~PageFixture()
    {
        processor.reset();
        dispatchPendingMessages();
    }

    ScopedTestHome home;
    std::unique_ptr<LumaveraSyncProcessor> processor;
};

/** The child of a page with that component id; fails the test when missing. */
template <typename ComponentType>
ComponentType& childOf (juce::Component& page, const juce::String& id)
{
    auto* found = dynamic_cast<ComponentType*> (EditorFixture::findById (page, id));
    EXPECT_NE (found, nullptr) << "no " << id;
    if (found == nullptr)
        throw std::runtime_error ("missing child");
    return *found;
}

/** The window on top of every other modal one, if it is an alert. */
inline juce::AlertWindow* topAlert()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0))
                                                : nullptr;
}

/** Clicks a button as the user does, and lets the click arrive. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

} // namespace lumavera::test
