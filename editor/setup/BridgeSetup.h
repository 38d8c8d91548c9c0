#pragma once

#include "bridge/BridgeDiscovery.h"
#include "bridge/BridgeRest.h"
#include "bridge/BridgeSettingsFile.h"
#include "editor/setup/ConnectionWatch.h"
#include "editor/setup/SetupSave.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace lumavera
{

/** The steps of the bridge setup page, apart from its widgets: what the page
    shows when it opens, Discover, Pair with its countdown, the area list,
    Save & Connect and the wait for the light stream.

    Everything here runs on the message thread. The three network steps run
    on background jobs that get copies of what they need and the shared
    "still there" flag, which this object clears when it goes; their results
    come back through the host's poster and are dropped when the page (or
    this object) is gone by then. The credentials stay here: they are never
    shown, and no status text carries them. */
class BridgeSetup
{
public:
    /** The bridge calls the jobs make; copied into each job. */
    struct Network
    {
        std::function<juce::Array<DiscoveredBridge>()> discover;
        std::function<PairResult (const juce::String& address)> pair;
        std::function<juce::Array<EntertainmentArea> (const juce::String& address, const juce::String& key,
                                                      const juce::String& certificatePin, juce::String& error)>
            fetchAreas;
        std::function<BridgeIdentity (const juce::String& address, const juce::String& key,
                                      const juce::String& certificatePin)>
            checkBridge;
        int pairingIntervalMs = 1000;   // between two pairing attempts

        /** discoverBridges, requestPairing, fetchEntertainmentAreas and checkBridgeIdentity. */
        static Network real();
    };

    /** Runs a function on the message thread later, unless the page went. */
    using Poster = std::function<void (std::function<void()>)>;

    /** The page, the processor it belongs to, and the way jobs run. */
    struct Host
    {
        virtual ~Host() = default;

        // The page
        virtual void showStatus (const juce::String& text, bool highlighted) = 0;
        virtual void showPairState (const juce::String& text) = 0;
        virtual void showBusy (bool busy) = 0;
        virtual void showFields (const juce::String& address, const juce::String& areaId,
                                 const juce::String& channelCount, bool autoConnect) = 0;
        virtual void showAddress (const juce::String& address) = 0;
        virtual void showAreas (const juce::StringArray& items, int selectedItem) = 0;
        virtual void showManualMode (bool on) = 0;
        virtual SetupForm readForm() = 0;
        virtual void startWatchTimer (int intervalMs) = 0;
        virtual void stopWatchTimer() = 0;
        virtual void closeAfter (int milliseconds) = 0;

        // Background jobs: launch is false when the job could not start.
        virtual bool launchJob (const char* name, std::function<void()> job) = 0;
        virtual Poster makePoster() = 0;

        // The processor and its settings file
        virtual BridgeSettings readSettings() = 0;
        virtual juce::Result writeSettings (const BridgeSettingsToWrite& settings) = 0;
        virtual bool startSession() = 0;
        virtual juce::String getBusStatus() = 0;
        virtual bool isStreamConnected() = 0;
    };

    BridgeSetup (Host& host, Network network);
    ~BridgeSetup();

    /** Shows what the settings file holds; with credentials and an address
        it loads the area list at once. */
    void open();

    void discover();
    void pair();
    void setManualMode (bool on);
    /** Writes the settings and starts the show. When the address is not the
        one the credentials came from, that address is first asked whether it
        holds the pinned key; nothing is written unless it does. */
    void saveAndConnect();

    /** One tick of the wait for the light stream. */
    void watchTick();

    bool isBusy() const noexcept { return busy; }
    bool isManualMode() const noexcept { return manualMode; }
    bool hasCredentials() const noexcept { return credentials.username.isNotEmpty() && credentials.clientKey.isNotEmpty(); }
    const juce::Array<EntertainmentArea>& getAreas() const noexcept { return areas; }

    static constexpr const char* firstStatus = "Local network only - no cloud. Start with Discover.";

private:
    void setBusy (bool on);
    void setStatus (const juce::String& text, bool highlighted = false) { host.showStatus (text, highlighted); }
    bool launch (const char* name, std::function<void()> job);
    void fetchAreas (const juce::String& address);

    void discoveryFinished (const juce::Array<DiscoveredBridge>& found);
    void pairingCountdown (int secondsLeft);
    void pairingFinished (const juce::String& address, const PairResult& result);
    void areasArrived (const juce::Array<EntertainmentArea>& list, const juce::String& error);
    void checkThenSave (const BridgeSettingsToWrite& settings);
    void bridgeChecked (const BridgeSettingsToWrite& settings, const BridgeIdentity& identity);
    void writeAndStart (const BridgeSettingsToWrite& settings);

    Host& host;
    const Network network;
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    bool busy = false;   // a network step or the stream wait is under way
    bool manualMode = false;
    SetupCredentials credentials;
    juce::Array<EntertainmentArea> areas;
    ConnectionWatch watch;

    JUCE_DECLARE_NON_COPYABLE (BridgeSetup)
};

} // namespace lumavera
