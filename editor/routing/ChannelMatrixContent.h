#pragma once

#include "editor/routing/ChannelMatrixComponent.h"
#include "engine/ChannelMap.h"

#include <functional>

namespace lumavera
{

/** The rows of the routing page, one per light: its number, a swatch of its
    band's colour, a band chooser with "Off", a maximum-brightness slider in
    percent and a Test button. Row i is light i of the routing, the i-th
    channel of the entertainment area. */
class ChannelMatrixComponent::Content : public juce::Component
{
public:
    /** Builds the rows from the processor's current routing and band layout. */
    Content (LumaveraSyncProcessor& processor, int lightCount, int bandCount);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Selects every row's band from the map (rows beyond it: "Off"), keeps
        the maxima, hands the result to the processor and repaints. */
    void setBands (const ChannelMap& map);

    /** Hands the routing of all rows to the processor. */
    void applyRows();

    int getBandCount() const noexcept { return bandCount; }

    /** The band row i shows; negative for none. */
    int bandOfRow (int row) const;

    void setTestsEnabled (bool enabled, const juce::String& tooltip);

    /** A row's Test button was clicked, with the row's light. */
    std::function<void (int)> onTest;

private:
    void addRow (int row, const ChannelMap& map, const juce::StringArray& bandNames);

    LumaveraSyncProcessor& processor;
    const int lightCount;
    const int bandCount;
    juce::OwnedArray<juce::ComboBox> bandBoxes;
    juce::OwnedArray<juce::Slider> maxSliders;
    juce::OwnedArray<juce::TextButton> testButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

} // namespace lumavera
