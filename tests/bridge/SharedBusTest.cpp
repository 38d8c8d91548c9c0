/*
 * Checks the lifetime of the shared bus and its source bookkeeping: processors alive together use
 * one bus, and it goes when its last holder does. The exact counts and ids hold only if no
 * processor or bus pointer outlives its own test.
 */
#include "bridge/LumaveraBus.h"
#include "plugin/LumaveraSyncProcessor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace lumavera;

TEST (SharedBus, ProcessorsShareOneBusWithDistinctSourceIds)
{
    auto first = std::make_unique<LumaveraSyncProcessor>();
    auto second = std::make_unique<LumaveraSyncProcessor>();

    EXPECT_EQ (&first->getBus(), &second->getBus());
    EXPECT_EQ (second->getBus().getSourceCount(), 2);
    EXPECT_EQ (first->getLightSource()->id, 1);
    EXPECT_EQ (second->getLightSource()->id, 2);

    // Kept across the reset to show that removing source 1 neither moves nor renumbers source 2.
    auto* secondSource = second->getLightSource();
    first.reset();

    EXPECT_EQ (second->getBus().getSourceCount(), 1);
    EXPECT_EQ (second->getLightSource(), secondSource);
    EXPECT_EQ (secondSource->id, 2);

    second.reset();

    // The bus died with its last processor: the next one gets a fresh bus.
    LumaveraSyncProcessor third;
    EXPECT_EQ (third.getBus().getSourceCount(), 1);
    EXPECT_EQ (third.getLightSource()->id, 1);
}

TEST (SharedBus, InitialFlags)
{
    auto bus = LumaveraBus::getShared();
    EXPECT_FALSE (bus->running.load());
    EXPECT_FALSE (bus->gaveUp.load());
    EXPECT_FALSE (bus->userStopped.load());
    EXPECT_FALSE (bus->limitRetries.load());
    EXPECT_TRUE (bus->getStatus().isEmpty());
}

TEST (SharedBus, ConcurrentFirstUseCreatesOneBus)
{
    // Leaving a round destroys its eight pointers and so the bus, which makes the next round race
    // on creation again.
    for (int round = 0; round < 20; ++round)
    {
        // Sized before any thread starts, so the slot references stay valid and each thread writes
        // only its own element.
        std::vector<std::shared_ptr<LumaveraBus>> got (8);
        std::vector<std::thread> threads;

        for (auto& slot : got)
            threads.emplace_back ([&slot] { slot = LumaveraBus::getShared(); });
        for (auto& t : threads)
            t.join();

        for (const auto& bus : got)
            ASSERT_EQ (bus.get(), got.front().get()) << "round " << round;
    }
}

TEST (SharedBus, RemovingAnUnknownSourceChangesNothing)
{
    auto bus = LumaveraBus::getShared();
    auto* a = bus->addSource();
    LightSource stranger;

    // Neither pointer came from addSource, so the count must stay at 1.
    bus->removeSource (&stranger);
    bus->removeSource (nullptr);
    EXPECT_EQ (bus->getSourceCount(), 1);

    bus->removeSource (a);
    EXPECT_EQ (bus->getSourceCount(), 0);
}
