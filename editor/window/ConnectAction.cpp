#include "editor/window/ConnectAction.h"

namespace lumavera
{

ConnectAction::Outcome ConnectAction::click (Host& host)
{
    if (host.isShowRunning())
    {
        // May wait a few hundred ms for the bus thread: a click can afford it.
        host.stopShowByUser();
        return Outcome::stopped;
    }

    if (! host.hasBridgeSettings())
    {
        host.openBridgeSetup();
        return Outcome::openedSetup;
    }

    if (host.startShowByUser())
        return Outcome::started;

    host.showTransientStatus (host.getShowStatus());
    return Outcome::failed;
}

const char* ConnectAction::buttonText (bool running, bool autoConnect) noexcept
{
    return running ? "Disconnect" : autoConnect ? "Armed" : "Connect";
}

} // namespace lumavera
