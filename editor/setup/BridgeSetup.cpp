/*
 * Runs the setup page as chains of short steps on the message thread, with the slow bridge calls
 * handed to background jobs in between. A button or open() sets busy and launches a job, the job
 * posts its result back, and a ...Finished, areasArrived or bridgeChecked method shows it and
 * either frees the page or starts the next step. Pairing thus leads on to the area list, and a
 * save may pass through a bridge check before it writes and starts the session. Credentials and
 * areas change only on the message thread; jobs work on copies and look at the shared alive flag.
 */
#include "editor/setup/BridgeSetup.h"

#include "editor/setup/AreaChoices.h"
#include "editor/setup/PairingAttempts.h"
#include "platform/JobTracker.h"

namespace lumavera
{

BridgeSetup::Network BridgeSetup::Network::real()
{
    Network n;
    n.discover = [] { return discoverBridges(); };
    n.pair = [] (const juce::String& address) { return requestPairing (address); };
    // Adapts the reference the jobs use for the error text to the pointer that
    // fetchEntertainmentAreas takes.
    n.fetchAreas = [] (const juce::String& address, const juce::String& key, const juce::String& pin, juce::String& error)
    {
        return fetchEntertainmentAreas (address, key, pin, &error);
    };
    n.checkBridge = [] (const juce::String& address, const juce::String& key, const juce::String& pin)
    {
        return checkBridgeIdentity (address, key, pin);
    };
    n.pairingIntervalMs = PairingAttempts::defaultIntervalMs;
    return n;
}

// Only stores its arguments. The host may still be under construction here, so the first call to
// it waits for open().
BridgeSetup::BridgeSetup (Host& hostToUse, Network networkToUse)
    : host (hostToUse), network (std::move (networkToUse))
{
}

// The flag is shared, so it outlives this object for as long as a job holds it. Destruction and
// the posted functions both belong on the message thread, so a function that has seen the flag set
// can use self to its end.
BridgeSetup::~BridgeSetup()
{
    // Jobs still running see this before their next step and end quietly.
    alive->store (false);
}

//==============================================================================
void BridgeSetup::open()
{
    const auto read = host.readSettings();
    const auto& config = read.config;
    // Kept apart from the form: the address stored here says where the credentials came from, and
    // saveAndConnect() compares the form's address with it. It is trimmed, as in pair().
    credentials = { config.username, config.clientKey, config.certificatePin, config.bridgeIp.trim() };

    // A file without a channel array leaves the count field blank, while an array that is there
    // but empty shows 0.
    host.showFields (config.bridgeIp, config.entertainmentConfigId,
                     read.hasChannelArray ? juce::String (read.channelArraySize) : juce::String(), read.autoConnect);
    setManualMode (false);

    if (! hasCredentials())
        return;

    host.showPairState ("[OK] credentials on file");
    const auto address = config.bridgeIp.trim();

    if (address.isEmpty())
    {
        setStatus ("Credentials on file, but no bridge IP - Discover or type it, then Pair.");
        return;
    }

    setStatus ("Credentials on file - loading entertainment areas...");
    // Busy goes on before the launch, because launch() takes it off again when the job cannot
    // start; the other way round the page would stay locked.
    setBusy (true);
    fetchAreas (address);
}

void BridgeSetup::setBusy (bool on)
{
    busy = on;
    host.showBusy (on);
}

void BridgeSetup::setManualMode (bool on)
{
    manualMode = on;
    host.showManualMode (on);
}

// Starts a job for a caller that has already set busy. On failure it undoes that and replaces the
// caller's status, so callers need no clean-up of their own.
bool BridgeSetup::launch (const char* name, std::function<void()> job)
{
    if (host.launchJob (name, std::move (job)))
        return true;

    setBusy (false);
    setStatus ("Could not start a background job - close Bridge Setup and open it again.");
    return false;
}

//==============================================================================
void BridgeSetup::discover()
{
    // One chain at a time: a second job could otherwise clear busy while the first is still
    // running.
    if (busy)
        return;

    setBusy (true);
    setStatus ("Searching the local network (SSDP)...");

    // The job reads nothing of this object; only the posted function does,
    // on the message thread, once it has seen that this object still exists.
    launch ("discovery", [find = network.discover, post = host.makePoster(), flag = alive, self = this]
    {
        // The page can close between launch and start, so the search is not even begun for a page
        // that is gone.
        if (! flag->load())
            return;

        const auto found = find();

        if (JobTracker::isCancelled())
            return;

        // The flag is read again inside the posted function, since the page can also go while that
        // function waits in the message queue.
        post ([flag, self, found] { if (flag->load()) self->discoveryFinished (found); });
    });
}

void BridgeSetup::discoveryFinished (const juce::Array<DiscoveredBridge>& found)
{
    setBusy (false);

    if (found.isEmpty())
    {
        setStatus ("No bridge found on the LAN - type the IP, then Pair.");
        return;
    }

    // When several bridges answer, the first one in the list fills the field. Nothing is paired or
    // saved yet.
    const auto address = found.getReference (0).ip;
    host.showAddress (address);
    setStatus ("Found bridge at " + address + " - now press the button + Pair.");
}

//==============================================================================
void BridgeSetup::pair()
{
    if (busy)
        return;

    // The address is read once, here. The job and its result carry this copy, so typing in the
    // field during the countdown changes nothing.
    const auto address = host.readForm().addressText.trim();

    if (address.isEmpty())
    {
        setStatus ("Discover or enter the bridge IP first.");
        return;
    }

    setBusy (true);

    const bool launched = launch ("pairing", [address, interval = network.pairingIntervalMs, ask = network.pair,
                                              post = host.makePoster(), flag = alive, self = this]
    {
        // run() calls both callbacks before it returns, so they may capture by reference. The
        // functions they post run later and therefore copy what they need.
        PairingAttempts::run (address, interval, *flag, ask,
            [&] (int secondsLeft)
            {
                post ([flag, self, secondsLeft] { if (flag->load()) self->pairingCountdown (secondsLeft); });
            },
            [&] (const PairResult& result)
            {
                post ([flag, self, address, result] { if (flag->load()) self->pairingFinished (address, result); });
            });
    });

    // This runs before any posted countdown or result, as those have to wait until pair() has
    // returned to the message loop; it cannot overwrite a newer text.
    if (launched)
        host.showPairState ("waiting for link button...");
}

void BridgeSetup::pairingCountdown (int secondsLeft)
{
    setStatus ("PRESS the round button on top of your Hue Bridge NOW  -  " + juce::String (secondsLeft) + "s", true);
}

void BridgeSetup::pairingFinished (const juce::String& address, const PairResult& result)
{
    if (! result.ok)
    {
        // Credentials from the file stay usable after a failed new pairing.
        setBusy (false);
        host.showPairState ("not paired");
        setStatus ("Pairing failed: " + result.error);
        return;
    }

    // Replaces the credentials in memory only; the file changes in writeAndStart(). Storing the
    // paired address lets a save to that same address skip the bridge check.
    credentials = { result.username, result.clientKey, result.certificatePin, address };
    host.showPairState ("[OK] paired - credentials obtained");
    // Busy is still on from pair() and stays on until areasArrived(), or until launch() fails.
    setStatus ("Paired [OK]  loading entertainment areas...");

    // The area list of the bridge that was paired, whatever the field says by now.
    fetchAreas (address);
}

//==============================================================================
void BridgeSetup::fetchAreas (const juce::String& address)
{
    // Expects busy to be set by the caller. The key and pin are copied here so the job does not
    // read credentials from another thread.
    launch ("area list", [address, key = credentials.username, pin = credentials.certificatePin,
                          fetch = network.fetchAreas, post = host.makePoster(), flag = alive, self = this]
    {
        if (! flag->load())
            return;

        juce::String error;
        const auto list = fetch (address, key, pin, error);

        if (JobTracker::isCancelled())
            return;

        post ([flag, self, list, error] { if (flag->load()) self->areasArrived (list, error); });
    });
}

void BridgeSetup::areasArrived (const juce::Array<EntertainmentArea>& list, const juce::String& error)
{
    setBusy (false);

    // A failed request is not a bridge without areas: the list stays as it was.
    if (error.isNotEmpty())
    {
        setStatus ("Could not load areas: " + error);
        return;
    }

    // The stored list and the box are filled together: item numbers in the form count into this
    // list, which saveAndConnect() hands to the check with the form.
    areas = list;
    // The area id field still holds the id from the file, or one typed since, and so picks the
    // item. If it equals the second area's id, item 2 is selected; without a match item 1 is.
    const auto choices = AreaChoices::make (areas, host.readForm().areaIdText.trim());
    host.showAreas (choices.items, choices.selectedItem);

    if (areas.isEmpty())
    {
        // With nothing to pick in the box, the manual fields are the way left to name an area.
        setManualMode (true);
        setStatus ("No entertainment area found. Create one in the Philips Hue app (Entertainment), or enter it manually.");
        return;
    }

    setManualMode (false);
    setStatus ("Areas loaded [OK]  pick one, then Save & Connect.");
}

//==============================================================================
void BridgeSetup::saveAndConnect()
{
    if (busy)
        return;

    auto form = host.readForm();
    // The host's form does not fill in the mode, because it is kept here.
    form.manualMode = manualMode;
    const auto outcome = SetupSave::check (form, credentials, areas);

    if (! outcome.isOk())
    {
        setStatus (outcome.failure);
        return;
    }

    // A bridge that got a new address keeps its key; anything else at the
    // new address must not get these credentials.
    if (outcome.settings.bridgeIp != credentials.bridgeAddress)
    {
        checkThenSave (outcome.settings);
        return;
    }

    writeAndStart (outcome.settings);
}

// Carries the checked settings through the job, so what is written later is what the user asked
// for when pressing Save, even if the fields have changed meanwhile.
void BridgeSetup::checkThenSave (const BridgeSettingsToWrite& settings)
{
    setBusy (true);
    setStatus ("Checking that the bridge at " + settings.bridgeIp + " is the one these credentials belong to...");

    launch ("bridge check", [settings, check = network.checkBridge, post = host.makePoster(), flag = alive, self = this]
    {
        if (! flag->load())
            return;

        const auto identity = check (settings.bridgeIp, settings.username, settings.certificatePin);

        if (JobTracker::isCancelled())
            return;

        post ([flag, self, settings, identity] { if (flag->load()) self->bridgeChecked (settings, identity); });
    });
}

void BridgeSetup::bridgeChecked (const BridgeSettingsToWrite& settings, const BridgeIdentity& identity)
{
    // Freed before the outcome is known to be good: writeAndStart() turns busy on again once a
    // session has started, and the refusals below leave the page usable.
    setBusy (false);

    switch (identity.match)
    {
        case BridgeIdentity::Match::same:
            // The bridge has proved to be the same one, so its new address counts as the
            // credentials' own and the next save there needs no check.
            credentials.bridgeAddress = settings.bridgeIp;
            writeAndStart (settings);
            return;

        case BridgeIdentity::Match::other:
            setStatus ("The bridge at " + settings.bridgeIp
                       + " is not the one these credentials belong to - Pair with it first.");
            return;

        case BridgeIdentity::Match::unknown:
            setStatus ("Could not check the bridge at " + settings.bridgeIp + " (" + identity.error
                       + ") - nothing was saved.");
            return;
    }
}

// Writes first and starts second, so a failed write leaves the session alone. If only the start
// fails, the settings stay saved and the page stays free for another try.
void BridgeSetup::writeAndStart (const BridgeSettingsToWrite& settings)
{
    const auto written = host.writeSettings (settings);

    if (written.failed())
    {
        setStatus (written.getErrorMessage());
        return;
    }

    if (! host.startSession())
    {
        setStatus ("Saved - but the stream did not start: " + host.getBusStatus(), true);
        return;
    }

    setStatus ("Saved [OK]  connecting to the bridge...");
    setBusy (true);
    // Must come before the timer starts. After a wait that timed out the count stands at 80, and
    // the next tick would give up at once.
    watch.restart();
    host.startWatchTimer (ConnectionWatch::tickMs);
}

void BridgeSetup::watchTick()
{
    // The status is passed as a function, so the bus is asked for its text only on the ticks that
    // show it.
    const auto step = watch.tick (host.isStreamConnected(), [this] { return host.getBusStatus(); });

    switch (step.kind)
    {
        case ConnectionWatch::Step::Kind::streaming:
            // The page stays busy until it closes.
            host.stopWatchTimer();
            setStatus (step.status, true);
            host.closeAfter (ConnectionWatch::closeDelayMs);
            break;

        case ConnectionWatch::Step::Kind::timedOut:
            // The session goes on trying by itself; the page is free again.
            host.stopWatchTimer();
            setBusy (false);
            setStatus (step.status, true);
            break;

        case ConnectionWatch::Step::Kind::watching:
            if (step.status.isNotEmpty())
                setStatus (step.status, step.highlighted);
            break;
    }
}

} // namespace lumavera
