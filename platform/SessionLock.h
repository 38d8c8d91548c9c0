#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The machine-wide one-session lock: only one streaming session may run at a
    time, whichever process, build or user it is in, since the bridge allows
    one.

    The lock is a Unix socket bound to a name in the abstract namespace: a
    kernel object with no file, seen by every user, and freed by the kernel
    when its holder closes it or dies, also in a crash. Each object holds the
    lock through its own socket, so two objects in one process exclude each
    other just as two processes do, and one object can never release
    another's lock.

    Abstract socket names belong to a network namespace: processes in two
    different network namespaces do not see each other's lock.
*/
class SessionLock
{
public:
    enum class Result { acquired, heldElsewhere, failed };

    /** `name` (letters, digits and -_. only; anything else is left out)
        names the lock; the same name is the same lock machine-wide. */
    explicit SessionLock (const juce::String& name);
    ~SessionLock();

    /** Tries once, without waiting. On `failed` the reason is in getError. */
    Result tryEnter();
    void exit();

    bool isHeld() const noexcept { return fd >= 0; }
    juce::String getError() const { return error; }

    /** The socket name the lock binds, without its leading zero byte. */
    juce::String getAddressName() const { return addressName; }

    static juce::String addressNameFor (const juce::String& name);

private:
    juce::String addressName;
    juce::String error;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SessionLock)
};

} // namespace lumavera
