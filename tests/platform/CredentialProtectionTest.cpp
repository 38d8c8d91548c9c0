/*
 * Checks how credentials are sealed into text that starts with "lv1:" and opened again with a
 * secret kept in a key file. Each test builds CredentialProtection objects on a key file below a
 * temporary home, seals a value, then changes one thing (the text, the key, the machine, the
 * account or the file's mode) and looks at what unprotect gives back. The objects made in a test
 * share state through the key file, which the first protect call is expected to create. A sealed
 * value that cannot be opened comes back as an empty string, while text without the prefix comes
 * back unchanged.
 */
#include "platform/CredentialProtection.h"
#include "platform/ScopedTestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace lumavera
{

namespace
{
    const juce::String appKey = "7aA-Sq3rgKlW8bOyItVpFrVn2373013676auvdMY";
    const juce::String clientKey = "0123456789ABCDEF0123456789ABCDEF";

    class CredentialProtectionTest : public ::testing::Test
    {
    protected:
        // Two calls with the same arguments give separate objects, so what one seals and the other
        // opens must rest on the key file and these inputs, not on memory they share.
        CredentialProtection make (const juce::File& key, const juce::String& machine = "machine-a",
                                   uint32_t uid = 1000) const
        {
            return CredentialProtection (key, machine, uid);
        }

        // A failed protect is recorded here but does not end the test. That matters where an empty
        // result is expected, since unprotect also answers a failure with an empty string.
        juce::String sealed (const CredentialProtection& protection, const juce::String& plain) const
        {
            juce::String out;
            EXPECT_TRUE (protection.protect (plain, out));
            return out;
        }

        test::ScopedTestHome home;
        // Built from home, so it has to be declared after it: members are initialised in order of
        // declaration.
        juce::File keyFile = home.root.getChildFile ("keys").getChildFile ("credential.key");
    };
}

TEST_F (CredentialProtectionTest, ProtectedValuesOpenAgainAndHideThePlainText)
{
    const auto protection = make (keyFile);
    const auto stored = sealed (protection, appKey);

    EXPECT_TRUE (stored.startsWith ("lv1:"));
    EXPECT_FALSE (stored.contains (appKey));
    EXPECT_TRUE (CredentialProtection::isProtectedForm (stored));
    EXPECT_EQ (protection.unprotect (stored), appKey);

    // A fresh nonce every time, one key for all.
    const auto keyBytes = [this]
    {
        juce::MemoryBlock block;
        keyFile.loadFileAsData (block);
        return block;
    };
    const auto firstKey = keyBytes();
    const auto again = sealed (protection, appKey);
    EXPECT_NE (again, stored);
    // Sealing again must not write a new key, or the values stored earlier would no longer open.
    EXPECT_EQ (keyBytes(), firstKey);
    EXPECT_EQ (firstKey.getSize(), CredentialProtection::secretSize);
    EXPECT_EQ (protection.unprotect (again), appKey);

    EXPECT_EQ (protection.unprotect (sealed (protection, {})), juce::String());
    EXPECT_EQ (protection.unprotect (sealed (protection, juce::String::fromUTF8 (u8"schl\u00fcssel"))),
               juce::String::fromUTF8 (u8"schl\u00fcssel"));
}

TEST_F (CredentialProtectionTest, KeyFileIsPrivateToTheUser)
{
    const auto protection = make (keyFile);
    sealed (protection, clientKey);

    struct stat info {};
    // lstat does not follow links, so a symbolic link in place of the key file would fail the
    // regular file check below.
    ASSERT_EQ (::lstat (keyFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (info.st_uid, ::geteuid());

    // No temporary file is left beside it.
    EXPECT_EQ (keyFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (CredentialProtectionTest, PlainValuesReadAsTheyStand)
{
    const auto protection = make (keyFile);

    // "lv2:abc" looks like a sealed value but has another prefix, so it counts as plain text. The
    // padded text shows that spaces are kept.
    for (const auto& plain : { appKey, clientKey, juce::String(), juce::String (" padded "), juce::String ("lv2:abc") })
        EXPECT_EQ (protection.unprotect (plain), plain);

    // Reading never creates the key.
    EXPECT_FALSE (keyFile.exists());
}

TEST_F (CredentialProtectionTest, AlteredOrForeignValuesReadAsEmpty)
{
    const auto protection = make (keyFile);
    const auto stored = sealed (protection, appKey);
    // Drops the four characters of "lv1:", leaving the encoded part.
    const auto body = stored.substring (4);

    auto flipped = body;
    const auto c = flipped[10];
    // The replacement depends on the old character so that the text really changes: an A becomes
    // B, anything else becomes A.
    flipped = flipped.replaceSection (10, 1, juce::String::charToString (c == 'A' ? 'B' : 'A'));

    // Four characters are one base64 group, so the shortened text still has a valid base64 length
    // and has to be refused for its content. The other cases are empty, not base64, or far too
    // short.
    const juce::String altered[] = {
        "lv1:" + flipped,
        "lv1:" + body.dropLastCharacters (4),
        "lv1:" + body + "AAAA",
        "lv1:",
        "lv1:not base64 at all!",
        "lv1:AAAA",
    };

    for (const auto& value : altered)
        EXPECT_EQ (protection.unprotect (value), juce::String()) << value;

    // Another key, another account, another machine: nothing opens.
    const auto otherKeyFile = home.root.getChildFile ("other").getChildFile ("credential.key");
    // Sealing something first creates the other key. Otherwise the next line would only test a
    // missing key file.
    sealed (make (otherKeyFile), clientKey);
    EXPECT_EQ (make (otherKeyFile).unprotect (stored), juce::String());
    // These two calls keep the right key file and change one input each, so the account and the
    // machine are each shown to matter.
    EXPECT_EQ (make (keyFile, "machine-a", 1001).unprotect (stored), juce::String());
    EXPECT_EQ (make (keyFile, "machine-b", 1000).unprotect (stored), juce::String());

    // Without its key file a protected value is empty, not an error.
    EXPECT_EQ (make (home.root.getChildFile ("nowhere").getChildFile ("k")).unprotect (stored), juce::String());
    EXPECT_EQ (make (juce::File()).unprotect (stored), juce::String());
}

TEST_F (CredentialProtectionTest, AnUnfitKeyFileIsNeitherUsedNorReplaced)
{
    const auto protection = make (keyFile);
    const auto stored = sealed (protection, appKey);

    juce::MemoryBlock original;
    keyFile.loadFileAsData (original);

    // Readable by others: refused for reading and writing, left as it is.
    ASSERT_EQ (::chmod (keyFile.getFullPathName().toRawUTF8(), 0644), 0);
    // A marker, to show that a refused protect leaves the caller's string alone.
    juce::String out = "untouched";
    EXPECT_FALSE (protection.protect (clientKey, out));
    EXPECT_EQ (out, "untouched");
    EXPECT_EQ (protection.unprotect (stored), juce::String());

    juce::MemoryBlock after;
    keyFile.loadFileAsData (after);
    EXPECT_EQ (after, original);

    // The wrong size is refused the same way.
    ASSERT_EQ (::chmod (keyFile.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening works again once the mode is back, so the refusals below can only come from the
    // added byte.
    EXPECT_EQ (protection.unprotect (stored), appKey);
    keyFile.appendText ("x");
    EXPECT_EQ (protection.unprotect (stored), juce::String());
    EXPECT_FALSE (protection.protect (clientKey, out));
}

TEST_F (CredentialProtectionTest, WritersRacingForTheFirstKeyAgreeOnOne)
{
    constexpr int writers = 8;
    // Sized before the threads start, so each one writes its own element and the vector does not
    // move its storage meanwhile.
    std::vector<juce::String> values (writers);
    std::vector<std::thread> threads;

    // Each thread makes its own object, so the threads meet only at the key file. The index is
    // captured by value because the loop goes on changing it.
    for (int i = 0; i < writers; ++i)
        threads.emplace_back ([&, i] { make (keyFile).protect ("value" + juce::String (i), values[static_cast<size_t> (i)]); });

    for (auto& t : threads)
        t.join();

    // Opens all eight values with the key that ended up on disk. A writer that had sealed with a
    // key of its own, later replaced, would show up here as an empty string.
    const auto protection = make (keyFile);

    for (int i = 0; i < writers; ++i)
        EXPECT_EQ (protection.unprotect (values[static_cast<size_t> (i)]), "value" + juce::String (i));

    EXPECT_EQ (keyFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (CredentialProtectionTest, DefaultKeyLivesInTheUserSettingsFolder)
{
    EXPECT_EQ (CredentialProtection::getDefaultKeyFile(), home.settingsFolder().getChildFile ("credential.key"));

    const auto protection = CredentialProtection::forCurrentUser();
    const auto stored = sealed (protection, clientKey);
    EXPECT_TRUE (CredentialProtection::getDefaultKeyFile().existsAsFile());
    // A second object opens the value, so the machine and account it works with must come out the
    // same each time.
    EXPECT_EQ (CredentialProtection::forCurrentUser().unprotect (stored), clientKey);
}

} // namespace lumavera
