#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace lumavera
{

/** The window's Update button: shown while a newer version is known, with
    "Update " and that version, and what a click does. The plug-in opens the
    download page; the standalone program downloads the installer, shows the
    progress on the button and opens the installer, or opens the download
    page when the download failed. An answer that comes after this object
    went (the window closed) is dropped. Message thread only. */
class UpdateButtonState
{
public:
    /** What a click uses; the window binds it to the update checker and the
        desktop's opener. */
    struct Host
    {
        virtual ~Host() = default;

        virtual bool isStandalone() = 0;
        virtual bool isDownloading() = 0;
        virtual juce::String getDownloadPageUrl() = 0;
        virtual void downloadInstaller (std::function<void (float)> onProgress,
                                        std::function<void (juce::File, juce::String)> onDone) = 0;
        /** Empty when the page opens, else the status text saying why not. */
        virtual juce::String openWebPage (const juce::String& url) = 0;
        /** True when the desktop's opener started for the file. */
        virtual bool openFile (const juce::File& file) = 0;
        virtual void showTransientStatus (const juce::String& text) = 0;
    };

    explicit UpdateButtonState (Host& host);
    ~UpdateButtonState();

    /** From the newest version text (empty: none newer known). True when
        the button's visibility changed. */
    bool refresh (const juce::String& latestVersion);

    bool isVisible() const noexcept { return visible; }
    const juce::String& getText() const noexcept { return text; }

    void click();

private:
    void setDownloadText (const juce::String& newText);
    void downloadProgressed (float fraction);
    void downloadFinished (const juce::File& installer, const juce::String& error);
    void openDownloadPage();

    Host& host;
    juce::String downloadText;   // replaces "Update " + version once a download started
    juce::String version;
    juce::String text;
    bool visible = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateButtonState)
    JUCE_DECLARE_NON_COPYABLE (UpdateButtonState)
};

} // namespace lumavera
