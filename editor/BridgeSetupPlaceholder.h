#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

class LumaveraSyncProcessor;

/** Stands in for the bridge setup page until that page is built: the
    page's size and window title, and a line saying that setup is not
    available yet. */
class BridgeSetupPlaceholder : public juce::Component
{
public:
    BridgeSetupPlaceholder();

    /** Opens it in a dialog window for the processor; the window, or null. */
    static juce::DialogWindow* openDialog (LumaveraSyncProcessor& processor);

    static juce::String dialogTitle();

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int pageWidth = 460, pageHeight = 470;

private:
    juce::Label message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeSetupPlaceholder)
};

} // namespace lumavera
