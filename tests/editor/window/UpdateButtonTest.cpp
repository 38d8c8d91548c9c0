// The Update button: shown while a newer version is known; in the plug-in a
// click opens the download page, in the standalone program it downloads the
// installer with its progress on the button and opens it, and answers that
// arrive after the window closed do nothing.

#include "editor/window/UpdateButtonState.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumavera
{
namespace
{

/** An update checker and a desktop that record what the button asked. */
struct FakeUpdates final : UpdateButtonState::Host
{
    bool standalone = true, downloading = false, fileOpens = true;
    juce::String pageProblem;
    std::vector<std::string> calls;
    // The two callbacks are kept instead of called, so a test decides when progress and the answer
    // arrive, even after the button is gone.
    std::function<void (float)> progress;
    std::function<void (juce::File, juce::String)> done;

    bool isStandalone() override { return standalone; }
    bool isDownloading() override { return downloading; }
    juce::String getDownloadPageUrl() override { return "https://example.invalid/download"; }
    void downloadInstaller (std::function<void (float)> onProgress,
                            std::function<void (juce::File, juce::String)> onDone) override
    {
        calls.push_back ("download");
        // Stays true until finish is called, which is what makes a second click fall into a
        // running download.
        downloading = true;
        progress = std::move (onProgress);
        done = std::move (onDone);
    }
    juce::String openWebPage (const juce::String& url) override
    {
        calls.push_back ("page " + url.toStdString());
        // An empty text means the page opened; anything else is the problem that the button passes
        // on to the user.
        return pageProblem;
    }
    bool openFile (const juce::File& file) override
    {
        calls.push_back ("file " + file.getFileName().toStdString());
        return fileOpens;
    }
    void showTransientStatus (const juce::String& text) override { calls.push_back ("say " + text.toStdString()); }

    /** The checker's answer, as it arrives on the message thread. */
    void finish (const juce::File& file, const juce::String& error)
    {
        // Cleared before the answer is handed over, so the button already finds the download ended
        // while it handles the result.
        downloading = false;
        done (file, error);
    }
};

TEST (UpdateButton, ShownWithTheNewerVersionOnly)
{
    FakeUpdates updates;
    UpdateButtonState button (updates);
    EXPECT_FALSE (button.refresh ({}));
    EXPECT_FALSE (button.isVisible());

    // The result tells only whether the button appeared or vanished. A change from 0.2.0 to 0.3.1
    // alters the text but still returns false.
    EXPECT_TRUE (button.refresh ("0.2.0")) << "the visibility changed";
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getText(), "Update 0.2.0");
    // The address of the characters shows whether the string was built again, which comparing
    // equal texts could not.
    const auto* kept = button.getText().getCharPointer().getAddress();
    EXPECT_FALSE (button.refresh ("0.2.0"));
    EXPECT_EQ (button.getText().getCharPointer().getAddress(), kept) << "the same version makes no new text";

    EXPECT_FALSE (button.refresh ("0.3.1"));
    EXPECT_EQ (button.getText(), "Update 0.3.1");
    EXPECT_TRUE (button.refresh ({}));
    EXPECT_FALSE (button.isVisible());
}

TEST (UpdateButton, ThePlugInOnlyOpensTheDownloadPage)
{
    FakeUpdates updates;
    updates.standalone = false;
    UpdateButtonState button (updates);
    button.refresh ("0.2.0");

    button.click();
    EXPECT_EQ (updates.calls, (std::vector<std::string> { "page https://example.invalid/download" }));
    EXPECT_EQ (button.getText(), "Update 0.2.0");

    // With a problem set, the click still tries the page first and then says why it failed, so the
    // message is the last call.
    updates.pageProblem = "no web browser could be started - visit https://example.invalid/download";
    button.click();
    EXPECT_EQ (updates.calls.back(), "say no web browser could be started - visit https://example.invalid/download");
}

TEST (UpdateButton, DownloadShowsProgressThenOpensTheInstallerOrSaysWhereItIs)
{
    const auto folder = lumavera_test::makeTempFolder ("lumavera-update-button");
    const auto installer = folder.getChildFile ("Lumavera-Sync-0.2.0.zip");
    // The file has to exist, since the button tells a saved installer from a missing one; its
    // content plays no part.
    ASSERT_TRUE (installer.replaceWithText ("package"));

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String error;
        bool fileOpens;
        juce::String text;
        std::vector<std::string> after;
    };
    // The rows cover the four ways a download can end. An error, or a file that is not there,
    // leads to the download page. A file that exists is opened, and if nothing can open it, its
    // full path is said while the button shows just the folder's name.
    const Case cases[] = {
        { "opened", installer, {}, true, "Installer opened", { "file Lumavera-Sync-0.2.0.zip" } },
        { "nothing could open it", installer, {}, false, "Saved in " + folder.getFileName(),
          { "file Lumavera-Sync-0.2.0.zip",
            "say installer saved as " + installer.getFullPathName().toStdString() + " - open it from there" } },
        { "failed", {}, "could not reach the download server", true, "Update: could not reach the download server",
          { "page https://example.invalid/download" } },
        { "reported saved but gone", folder.getChildFile ("missing.zip"), {}, true,
          "Update: the installer is missing", { "page https://example.invalid/download" } },
    };

    for (const auto& c : cases)
    {
        FakeUpdates updates;
        updates.fileOpens = c.fileOpens;
        UpdateButtonState button (updates);
        button.refresh ("0.2.0");

        // The text changes at once, before any progress has arrived.
        button.click();
        EXPECT_EQ (button.getText(), "Downloading 0%") << c.what;
        button.click();
        EXPECT_EQ (updates.calls, (std::vector<std::string> { "download" })) << "a second click while it runs: " << c.what;

        // The percentage is cut, not rounded: 0.257 gives 25, and 0.999 gives 99, so the button
        // does not claim 100% before the answer comes.
        updates.progress (0.257f);
        EXPECT_EQ (button.getText(), "Downloading 25%") << c.what;
        updates.progress (0.999f);
        EXPECT_EQ (button.getText(), "Downloading 99%") << c.what;
        button.refresh ("0.2.1");
        EXPECT_EQ (button.getText(), "Downloading 99%") << "the download's text stays: " << c.what;

        // Drops the "download" entry, so that the list afterwards holds only what the answer
        // caused.
        updates.calls.clear();
        updates.finish (c.file, c.error);
        EXPECT_EQ (button.getText(), c.text) << c.what;
        EXPECT_EQ (updates.calls, c.after) << c.what;

        // Even a different version does not bring back the "Update" text once a result is shown.
        button.refresh ("0.2.1");
        EXPECT_EQ (button.getText(), c.text) << "kept until the window closes: " << c.what;
    }

    // The loop uses only EXPECT checks, so a failed row still gets to this removal.
    folder.deleteRecursively();
}

TEST (UpdateButton, AnswersAfterTheWindowClosedDoNothing)
{
    FakeUpdates updates;
    // Held by pointer so that it can be destroyed while updates, with the callbacks it was given,
    // lives on.
    auto button = std::make_unique<UpdateButtonState> (updates);
    button->refresh ("0.2.0");
    button->click();
    button.reset();

    updates.calls.clear();
    // Both callbacks were made by a button that no longer exists, so they must notice this before
    // touching it.
    updates.progress (0.5f);
    // An error is the telling answer here: with the button alive it would open the download page
    // and leave an entry in calls.
    updates.finish ({}, "download interrupted");
    EXPECT_TRUE (updates.calls.empty()) << "no page opens for a window that is gone";
}

} // namespace
} // namespace lumavera
