#pragma once

// A window on a desktop of the test's own: a peer that keeps the regions its
// components ask to repaint and paints them, as the X11 peer does, into an
// image with JUCE's software renderer, clipped to those regions. Display
// frames come when the test says, not from a timer.

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera::test
{

class RecordingPeer final : public juce::ComponentPeer
{
public:
    RecordingPeer (juce::Component& owner, int flags) : juce::ComponentPeer (owner, flags) {}

    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;

    /** One display frame: the vblank listeners (the window's refresh), then
        the paint of what they asked to repaint. */
    void displayFrame()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });
        performAnyPendingRepaintsNow();
    }

    /** What the last paint covered; empty when nothing was painted. */
    const juce::RectangleList<int>& lastPainted() const noexcept { return painted; }

    /** What waits to be painted. */
    const juce::RectangleList<int>& pendingRegion() const noexcept { return pending; }

    /** The window as painted so far. */
    const juce::Image& getImage() const noexcept { return image; }

    int getPaintCount() const noexcept { return paints; }

    //==============================================================================
    void repaint (const juce::Rectangle<int>& area) override
    {
        pending.add (area.getIntersection (getComponent().getLocalBounds()));
    }

    void performAnyPendingRepaintsNow() override
    {
        painted = pending;
        pending.clear();

        if (painted.isEmpty())
            return;

        const auto size = getComponent().getLocalBounds();

        if (image.getBounds() != size)
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, size.getWidth()), juce::jmax (1, size.getHeight()),
                                 true, juce::SoftwareImageType());

        for (const auto& r : painted)
            image.clear (r);

        juce::LowLevelGraphicsSoftwareRenderer context (image, {}, painted);
        handlePaint (context);
        ++paints;
    }

    //==============================================================================
    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> pending, painted;
    juce::Image image;
    int paints = 0;
};

/** A top-level window that puts its content on a RecordingPeer, as the
    standalone program's main window or a host's plug-in window holds the
    editor. */
class RecordingWindow final : public juce::Component
{
public:
    explicit RecordingWindow (juce::Component& content)
    {
        setOpaque (true);
        addAndMakeVisible (content);
        setSize (content.getWidth(), content.getHeight());
        addToDesktop (0);
        setVisible (true);
    }

    ~RecordingWindow() override { removeFromDesktop(); }

    RecordingPeer& peer() const { return *dynamic_cast<RecordingPeer*> (getPeer()); }

    /** How often the window itself, behind its content, was painted. */
    int getPaintCount() const noexcept { return paints; }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::magenta); // shows wherever the content leaves a gap
    }

    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override
    {
        return new RecordingPeer (*this, windowStyle);
    }

private:
    int paints = 0;
};

} // namespace lumavera::test
