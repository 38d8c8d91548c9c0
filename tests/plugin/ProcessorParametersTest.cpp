/*
 * Compares the processor's parameters by position with a separate table, then checks how values
 * are mapped and read. A value set on the tree goes in as 0 to 1, passes through the parameter's
 * range and is read from the raw values as a plain number. Every test starts from a new processor,
 * so untouched values are the defaults.
 */
#include "plugin/LumaveraSyncProcessor.h"
#include "support/ExpectedParameters.h"

#include <gtest/gtest.h>

using namespace lumavera;

TEST (ProcessorParameters, AllInOrderWithRangesAndDefaults)
{
    LumaveraSyncProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = lumavera_test::expectedParameters();
    // 22 global parameters, then four for each of the 12 bands.
    ASSERT_EQ (params.size(), 70);
    ASSERT_EQ (expected.size(), 70u);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        // Looked up by index, so a parameter inserted in the middle shifts the entries after it
        // and fails there too.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[static_cast<int> (i)]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID().toStdString(), e.id);
        EXPECT_EQ (withId->getName (100).toStdString(), e.name);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_TRUE (withId->getLabel().isEmpty());
        EXPECT_NEAR (withId->getDefaultValue(), e.normalisedDefault(), 1e-5);

        // The kind letter picks the JUCE class: f float, i integer, c choice, anything else a
        // bool. The casts catch a parameter with the right id but the wrong class.
        if (e.kind == 'f')
        {
            auto* p = dynamic_cast<juce::AudioParameterFloat*> (withId);
            ASSERT_NE (p, nullptr);
            EXPECT_FLOAT_EQ (p->range.start, e.lo);
            EXPECT_FLOAT_EQ (p->range.end, e.hi);
            EXPECT_FLOAT_EQ (p->range.interval, 0.001f);
            EXPECT_FLOAT_EQ (p->range.skew, e.skew);
            EXPECT_NEAR (p->get(), e.def, 1e-6);
        }
        else if (e.kind == 'i')
        {
            auto* p = dynamic_cast<juce::AudioParameterInt*> (withId);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getRange().getStart(), static_cast<int> (e.lo));
            EXPECT_EQ (p->getRange().getEnd(), static_cast<int> (e.hi));
            EXPECT_EQ (p->get(), static_cast<int> (e.def));
        }
        else if (e.kind == 'c')
        {
            auto* p = dynamic_cast<juce::AudioParameterChoice*> (withId);
            ASSERT_NE (p, nullptr);
            ASSERT_EQ (static_cast<size_t> (p->choices.size()), e.choices.size());
            for (size_t c = 0; c < e.choices.size(); ++c)
                EXPECT_EQ (p->choices[static_cast<int> (c)].toStdString(), e.choices[c]);
            EXPECT_EQ (p->getIndex(), static_cast<int> (e.def));
        }
        else
        {
            auto* p = dynamic_cast<juce::AudioParameterBool*> (withId);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->get(), e.def > 0.5f);
        }
    }

    // Names count bands from 1 while ids count from 0, so band index 11 is shown as 12.
    EXPECT_EQ (params.getLast()->getName (100), "Band 12 Auto Gate");
}

TEST (ProcessorParameters, SkewedRangesHaveTheirMidpointBelowTheArithmeticMean)
{
    LumaveraSyncProcessor processor;
    auto& tree = processor.getParameterTree();

    for (const char* id : { "sensitivity", "bandGain0", "bandGain11" })
    {
        const auto range = tree.getParameterRange (id);
        // A linear range has its midpoint at the mean, so the margin of 0.1 makes it fail.
        EXPECT_LT (range.convertFrom0to1 (0.5f), 0.5f * (range.start + range.end) - 0.1f) << id;
    }

    const auto sensitivity = tree.getParameterRange ("sensitivity");
    // The skew raises the proportion to the power 1 / 0.4 = 2.5. Over 0.1 to 8.0, one half becomes
    // 0.1 + 7.9 * 0.177, about 1.497, against a mean of 4.05.
    EXPECT_NEAR (sensitivity.convertFrom0to1 (0.5f), 0.1f + 7.9f * std::pow (0.5f, 1.0f / 0.4f), 0.002f);
}

TEST (ProcessorParameters, RawValuesFollowTheTree)
{
    LumaveraSyncProcessor processor;
    auto& tree = processor.getParameterTree();
    const auto& raw = processor.getRawValues();

    EXPECT_FLOAT_EQ (raw.sensitivity->load(), 1.0f);
    EXPECT_FLOAT_EQ (raw.autoGateInterval->load(), 3.0f);

    // Full scale comes out as the top of the range, 0.95, because the raw values are plain, not
    // normalised.
    tree.getParameter ("bandThresh7")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (raw.bandThresh[7]->load(), 0.95f);

    tree.getParameter ("strobePattern")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (raw.strobePattern->load(), 4.0f);
}
