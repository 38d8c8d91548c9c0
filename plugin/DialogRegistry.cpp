#include "plugin/DialogRegistry.h"

namespace lumavera
{

DialogRegistry::~DialogRegistry()
{
    closeAll();
}

void DialogRegistry::add (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Windows that closed by themselves leave empty pointers behind.
    windows.removeIf ([] (const auto& w) { return w == nullptr; });
    windows.add (&window);
}

void DialogRegistry::closeAll()
{
    while (! windows.isEmpty())
    {
        // Deleting a modal window is safe: the modal manager forgets it, and
        // the page it owns goes with it.
        auto window = windows.removeAndReturn (windows.size() - 1);

        if (auto* open = window.getComponent())
        {
            JUCE_ASSERT_MESSAGE_THREAD
            delete open;
        }
    }
}

int DialogRegistry::getNumOpen() const
{
    int open = 0;

    for (const auto& w : windows)
        if (w != nullptr)
            ++open;

    return open;
}

} // namespace lumavera
