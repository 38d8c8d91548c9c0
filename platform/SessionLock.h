#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The machine-wide one-session lock: only one streaming session may run at a
    time, whichever process or build it is in.

    Each object holds the lock through its own open file, so two objects in
    one process exclude each other just as two processes do, and one object
    can never release another's lock. The lock ends with the process, also
    when it crashes.
*/
class SessionLock
{
public:
    enum class Result { acquired, heldElsewhere, failed };

    /** `name` becomes part of the lock file's name in the user's runtime
        folder ($XDG_RUNTIME_DIR, else /tmp with the user's id in the name). */
    explicit SessionLock (const juce::String& name);
    ~SessionLock();

    /** Tries once, without waiting. On `failed` the reason is in getError. */
    Result tryEnter();
    void exit();

    bool isHeld() const noexcept { return fd >= 0; }
    juce::String getError() const { return error; }
    juce::String getPath() const { return path; }

    static juce::String pathFor (const juce::String& name);

private:
    juce::String path;
    juce::String error;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SessionLock)
};

} // namespace lumavera
