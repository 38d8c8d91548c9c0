/*
 * Keeps the text and visibility of a button and runs its click. refresh feeds in the version,
 * while a standalone click starts a download whose callbacks overwrite the text through
 * setDownloadText. The other outcomes go through Host, as a web page or a transient status.
 */
#include "editor/window/UpdateButtonState.h"

namespace lumavera
{

UpdateButtonState::UpdateButtonState (Host& hostToUse) : host (hostToUse) {}

UpdateButtonState::~UpdateButtonState() = default;

bool UpdateButtonState::refresh (const juce::String& latestVersion)
{
    const bool nowVisible = latestVersion.isNotEmpty();
    const bool changed = nowVisible != visible;
    visible = nowVisible;

    // Once a download text is set, new versions no longer change the text. The return value covers
    // visibility alone: moving from one version to another rewrites the text but returns false.
    if (visible && downloadText.isEmpty() && latestVersion != version)
        text = "Update " + latestVersion;

    version = latestVersion;
    return changed;
}

void UpdateButtonState::setDownloadText (const juce::String& newText)
{
    downloadText = newText;
    text = newText;
}

void UpdateButtonState::click()
{
    if (! host.isStandalone())
    {
        openDownloadPage();
        return;
    }

    if (host.isDownloading())
        return;

    // Set before the download starts, so a callback that runs during the call is not overwritten
    // with 0%.
    setDownloadText ("Downloading 0%");

    // The callbacks can outlive this object, so they hold a weak reference, which reads as null
    // once it is destroyed.
    juce::WeakReference<UpdateButtonState> self (this);
    host.downloadInstaller (
        [self] (float fraction)
        {
            if (auto* state = self.get())
                state->downloadProgressed (fraction);
        },
        [self] (juce::File installer, juce::String error)
        {
            if (auto* state = self.get())
                state->downloadFinished (installer, error);
        });
}

void UpdateButtonState::downloadProgressed (float fraction)
{
    // The cast cuts off the fraction: 0.999 shows as 99%.
    setDownloadText ("Downloading " + juce::String (static_cast<int> (fraction * 100.0f)) + "%");
}

void UpdateButtonState::downloadFinished (const juce::File& installer, const juce::String& error)
{
    if (error.isNotEmpty())
    {
        setDownloadText ("Update: " + error);
        openDownloadPage();
        return;
    }

    if (installer.getFullPathName().isEmpty() || ! installer.existsAsFile())
    {
        setDownloadText ("Update: the installer is missing");
        openDownloadPage();
        return;
    }

    if (host.openFile (installer))
    {
        setDownloadText ("Installer opened");
        return;
    }

    // Nothing could open it: say where it is, so the user can start it.
    setDownloadText ("Saved in " + installer.getParentDirectory().getFileName());
    // The button names just the folder, the status text the full path.
    host.showTransientStatus ("installer saved as " + installer.getFullPathName() + " - open it from there");
}

void UpdateButtonState::openDownloadPage()
{
    const auto problem = host.openWebPage (host.getDownloadPageUrl());

    if (problem.isNotEmpty())
        host.showTransientStatus (problem);
}

} // namespace lumavera
