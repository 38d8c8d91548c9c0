#pragma once

// Scripts for the HTTPS double (tests/bridge/doubles/bridge_double.py): which
// reply each "METHOD /path" gets.

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace lumavera_test
{

/** A reply with a status and a text body. */
inline juce::var httpReply (int status, const juce::String& body = {})
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("status", status);
    reply->setProperty ("body", body);
    return juce::var (reply);
}

/** A copy of the reply with one more option ("cut", "chunked", "body_file",
    ...); the reply itself stays as it was. */
inline juce::var with (const juce::var& reply, const char* option, const juce::var& value)
{
    auto copy = reply.clone();
    copy.getDynamicObject()->setProperty (option, value);
    return copy;
}

/** A copy of the reply with one more header line. */
inline juce::var withHeader (const juce::var& reply, const juce::String& name, const juce::String& value)
{
    auto copy = reply.clone();
    auto headers = copy.getProperty ("headers", {});

    if (! headers.isObject())
    {
        headers = juce::var (new juce::DynamicObject());
        copy.getDynamicObject()->setProperty ("headers", headers);
    }

    headers.getDynamicObject()->setProperty (name, value);
    return copy;
}

/** A redirect to `location`. */
inline juce::var redirectTo (const juce::String& location, int status = 302)
{
    return withHeader (httpReply (status, "moved"), "Location", location);
}

/** The script text: each route ("GET /version") with its reply. */
inline juce::String routes (std::initializer_list<std::pair<juce::String, juce::var>> entries)
{
    auto* script = new juce::DynamicObject();

    for (const auto& [route, reply] : entries)
        script->setProperty (route, reply);

    return juce::JSON::toString (juce::var (script), true);
}

} // namespace lumavera_test
