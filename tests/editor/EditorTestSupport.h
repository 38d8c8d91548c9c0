#pragma once

#include "editor/window/LumaveraSyncEditor.h"
#include "plugin/LumaveraSyncProcessor.h"
#include "platform/ScopedTestHome.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lumavera::test
{

/** Every editor test program runs on an X server of its own. */
class PrivateDisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE (lumavera_test::PrivateDisplay::use()) << "Xvfb did not start"; }
};

/** A processor made as the standalone program or a VST3 host makes it. */
inline std::unique_ptr<LumaveraSyncProcessor> makeProcessor (bool standalone)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                             : juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LumaveraSyncProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A processor and its window, with a home folder of their own. */
struct EditorFixture
{
    explicit EditorFixture (bool standalone = false)
        : processor (makeProcessor (standalone)),
          editor (std::make_unique<LumaveraSyncEditor> (*processor))
    {
    }

    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
    }

    template <typename ComponentType>
    ComponentType& child (const juce::String& id) const
    {
        auto* found = dynamic_cast<ComponentType*> (findById (*editor, id));
        jassert (found != nullptr);
        return *found;
    }

    static juce::Component* findById (juce::Component& parent, const juce::String& id)
    {
        for (auto* c : parent.getChildren())
        {
            if (c->getComponentID() == id)
                return c;

            if (auto* inner = findById (*c, id))
                return inner;
        }

        return nullptr;
    }

    ScopedTestHome home;
    std::unique_ptr<LumaveraSyncProcessor> processor;
    std::unique_ptr<LumaveraSyncEditor> editor;
};

/** The component drawn by JUCE's software renderer, as a user sees it. */
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

/** Writes a picture into the build's test-artefacts folder; its path. */
inline juce::File saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (LUMAVERA_BINARY_DIR).getChildFile ("test-artefacts");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** A mouse event at a point of the component, as JUCE delivers it. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downPosition, now, 1, dragged);
}

/** Largest difference of one colour channel. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

} // namespace lumavera::test
