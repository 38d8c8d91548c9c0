/*
 * Exercises performCurlHttp against scripted local servers whose certificates come from test
 * authorities made on the spot. A VerifiedServer supplies the folder, authority, server and
 * ready-made requests; each test scripts routes, performs requests and reads both sides: the
 * CurlHttpResult the client returns and the list of requests the server saw. The server's list
 * matters as much as the result, since it shows that a refused connection or redirect sent
 * nothing. The script has to be set before the first request.
 */
#include "platform/CurlHttp.h"

#include "bridge/BridgeDoubleFixture.h"
#include "support/DoubleScript.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

// The mode for the maker's servers: certificates checked against the trusted
// authorities, redirects only to https and only a few, headers of the final
// reply, and a body that can stream somewhere else.
namespace
{
using namespace lumavera;
using namespace lumavera_test;
using lumavera::test::BridgeDouble;
using lumavera::test::TempDir;
using lumavera::test::TestCertificate;

// Member order matters: the authority's files go into temp.dir, the certificate takes its paths
// from pki, and the server gets a pointer to the certificate. Destruction runs backwards, so the
// server goes before the certificate and the folder it was given.
struct VerifiedServer
{
    TempDir temp;
    TestPki pki { temp.dir, "trusted" };
    TestCertificate certificate { pki.serverCert, pki.serverKey };
    BridgeDouble server { temp, "https", "tls", &certificate };

    juce::String url (const juce::String& path, const juce::String& host = "127.0.0.1") const
    {
        return "https://" + host + ":" + juce::String (server.getPort()) + path;
    }

    // Trusts just the fixture's own authority and leaves maxRedirects at its default, with which a
    // redirect is returned rather than followed. Tests change single fields of the result to get
    // their variants.
    CurlHttpRequest request (const juce::String& path) const
    {
        CurlHttpRequest r;
        r.url = url (path).toStdString();
        r.tls = CurlHttpRequest::Tls::verified;
        r.caFile = pki.caCert.getFullPathName().toStdString();
        return r;
    }
};

TEST (CurlHttpVerified, OnlyACertificateOfATrustedAuthorityForThatNameIsAccepted)
{
    VerifiedServer s;
    ASSERT_TRUE (s.pki.ok && s.server.isRunning());
    s.server.setScript (routes ({ { "GET /x", httpReply (200, "hello") } }));

    const TestPki other (s.temp.dir, "other"), wrongName (s.temp.dir, "wrong-name", "DNS:elsewhere.invalid");
    ASSERT_TRUE (other.ok && wrongName.ok);
    // Declared before the misnamed server, which receives its address, so that it outlives that
    // server.
    const TestCertificate wrongNameCertificate (wrongName.serverCert, wrongName.serverKey);
    BridgeDouble misnamed (s.temp, "misnamed", "tls", &wrongNameCertificate);
    ASSERT_TRUE (misnamed.isRunning());
    misnamed.setScript (routes ({ { "GET /x", httpReply (200, "hello") } }));

    // The accepted case comes first as a control: it shows that the server answers, so the
    // failures below come from the certificate check and not from a dead server. It is also the
    // one request counted at the end.
    const auto trusted = performCurlHttp (s.request ("/x"));
    EXPECT_EQ (trusted.curlCode, 0);
    EXPECT_EQ (trusted.status, 200);
    EXPECT_EQ (trusted.body, "hello");
    EXPECT_TRUE (trusted.secured);

    struct Case { const char* what; CurlHttpRequest request; };
    auto otherAuthority = s.request ("/x");
    otherAuthority.caFile = other.caCert.getFullPathName().toStdString();
    auto systemAuthorities = s.request ("/x");
    systemAuthorities.caFile.clear();
    auto misnamedServer = s.request ("/x");
    misnamedServer.url = ("https://127.0.0.1:" + juce::String (misnamed.getPort()) + "/x").toStdString();
    // Trusts the very authority that issued the misnamed certificate. The chain is then in order,
    // and the name is the one thing left to refuse.
    misnamedServer.caFile = wrongName.caCert.getFullPathName().toStdString();

    const Case refused[] = {
        { "another authority", otherAuthority },
        { "the system's authorities", systemAuthorities },
        { "a certificate for another name", misnamedServer },
    };

    for (const auto& c : refused)
    {
        const auto result = performCurlHttp (c.request);
        EXPECT_NE (result.curlCode, 0) << c.what;
        // Status 0 means that no HTTP reply was read, so the connection ended before any exchange.
        EXPECT_EQ (result.status, 0) << c.what;
        EXPECT_TRUE (result.body.empty()) << c.what;
    }

    EXPECT_EQ (s.server.requests().size(), 1) << "no request was sent over a refused connection";
    EXPECT_EQ (misnamed.requests().size(), 0);
}

TEST (CurlHttpVerified, RedirectsOnlyToHttpsAndAtMostAsAsked)
{
    VerifiedServer s;
    ASSERT_TRUE (s.pki.ok && s.server.isRunning());
    TempDir plainTemp;
    BridgeDouble plain (plainTemp, "plain", "plain", nullptr);
    ASSERT_TRUE (plain.isRunning());
    // The plain server would answer 200 if asked, so a client that followed the redirect would
    // show up both in the result and in this server's request count.
    plain.setScript (routes ({ { "GET /file", httpReply (200, "over plain http") } }));

    s.server.setScript (routes ({
        { "GET /first", redirectTo ("/second") },
        { "GET /second", redirectTo (s.url ("/final", "localhost"), 307) },
        { "GET /final", withHeader (httpReply (200, "arrived"), "X-Reply", "final") },
        { "GET /to-http", redirectTo ("http://127.0.0.1:" + juce::String (plain.getPort()) + "/file") },
        { "GET /loop1", redirectTo ("/loop2") }, { "GET /loop2", redirectTo ("/loop3") },
        { "GET /loop3", redirectTo ("/loop4") }, { "GET /loop4", redirectTo ("/loop5") },
        { "GET /loop5", redirectTo ("/loop6") }, { "GET /loop6", redirectTo ("/final") },
    }));

    auto followed = s.request ("/first");
    followed.maxRedirects = 5;
    const auto arrived = performCurlHttp (followed);
    EXPECT_EQ (arrived.curlCode, 0);
    EXPECT_EQ (arrived.status, 200);
    EXPECT_EQ (arrived.body, "arrived");
    // Sent as X-Reply and asked for in lower case: the lookup ignores case.
    EXPECT_EQ (arrived.header ("x-reply"), "final");
    EXPECT_EQ (arrived.header ("location"), "") << "the redirects' headers are gone";
    EXPECT_FALSE (arrived.otherSchemeRedirect || arrived.tooManyRedirects);

    // Without a redirect allowance the 302 itself is the result, and not following it does not
    // count as too many redirects.
    const auto notFollowed = performCurlHttp (s.request ("/first"));
    EXPECT_EQ (notFollowed.status, 302);
    EXPECT_EQ (notFollowed.header ("Location"), "/second");
    EXPECT_FALSE (notFollowed.otherSchemeRedirect || notFollowed.tooManyRedirects);

    struct Case { const char* path; int maxRedirects; bool otherScheme; bool tooMany; };
    const Case cases[] = {
        { "/to-http", 5, true, false },
        { "/loop1", 5, false, true },   // six redirects
        { "/loop2", 5, false, false },  // five
    };

    for (const auto& c : cases)
    {
        auto request = s.request (c.path);
        request.maxRedirects = c.maxRedirects;
        const auto result = performCurlHttp (request);
        EXPECT_EQ (result.otherSchemeRedirect, c.otherScheme) << c.path;
        EXPECT_EQ (result.tooManyRedirects, c.tooMany) << c.path;
        // Reaching /final and raising a flag exclude each other: with a limit of 5, the fifth
        // redirect is still followed and the sixth is not.
        EXPECT_EQ (result.status == 200, ! (c.otherScheme || c.tooMany)) << c.path;
    }

    EXPECT_EQ (plain.requests().size(), 0) << "nothing went out over plain http";
}

TEST (CurlHttpVerified, BodySinkSeesTheFinalReplyAndCanStop)
{
    VerifiedServer s;
    ASSERT_TRUE (s.pki.ok && s.server.isRunning());
    s.server.setScript (routes ({
        { "GET /moved", redirectTo ("/big") },
        { "GET /big", withHeader (with (with (httpReply (200, juce::String::repeatedString ("0123456789", 10000)),
                                              "chunk", 4096), "chunk_delay_ms", 2),
                                  "Content-Disposition", "attachment; filename=\"big.deb\"") },
        { "GET /chunked", with (httpReply (200, juce::String::repeatedString ("x", 50000)), "chunked", true) },
    }));

    // The length starts at -2 because -1 already stands for a reply without an announced length; a
    // remaining -2 would mean that the sink never ran.
    struct Seen { long status = 0; long long length = -2; std::string disposition; size_t bytes = 0; int calls = 0; };
    // The returned sink keeps a reference to seen, which must outlive the transfer. It answers
    // true to go on and false once stopAfter bytes have come; SIZE_MAX lets everything through.
    const auto sinkInto = [] (Seen& seen, size_t stopAfter)
    {
        return [&seen, stopAfter] (const CurlHttpResult& reply, const char*, size_t size)
        {
            // Status and headers are copied at the first call, which proves that they are complete
            // before any of the body is handed over.
            if (seen.calls++ == 0)
            {
                seen.status = reply.status;
                seen.length = reply.contentLength;
                seen.disposition = reply.header ("Content-Disposition");
            }
            seen.bytes += size;
            return seen.bytes < stopAfter;
        };
    };

    Seen all;
    auto whole = s.request ("/moved");
    whole.maxRedirects = 5;
    whole.bodySink = sinkInto (all, SIZE_MAX);
    const auto wholeResult = performCurlHttp (whole);
    EXPECT_EQ (wholeResult.curlCode, 0);
    // 200 and not 302: the redirect's own reply never reached the sink.
    EXPECT_EQ (all.status, 200);
    EXPECT_EQ (all.length, 100000);
    EXPECT_EQ (all.disposition, "attachment; filename=\"big.deb\"");
    EXPECT_EQ (all.bytes, 100000u);
    EXPECT_EQ (wholeResult.bodyBytes, 100000u);
    EXPECT_TRUE (wholeResult.body.empty()) << "the sink took the body";

    Seen part;
    auto stopped = s.request ("/big");
    // The piece that crosses the limit is still counted. With pieces of 4096 bytes the sum goes
    // 4096, 8192, 12288, and the third call stops the transfer.
    stopped.bodySink = sinkInto (part, 10000);
    const auto stoppedResult = performCurlHttp (stopped);
    EXPECT_TRUE (stoppedResult.sinkStopped);
    // A stop by the sink also ends as a curl error, so sinkStopped is what tells it from a failed
    // connection.
    EXPECT_NE (stoppedResult.curlCode, 0);
    EXPECT_LT (part.bytes, 100000u);

    Seen chunked;
    auto unannounced = s.request ("/chunked");
    // With 50000 bytes coming and no length announced, the limit can only be noticed by counting
    // while the body arrives. The sink must not be given bytes beyond it.
    unannounced.maxResponseBytes = 20000;
    unannounced.bodySink = sinkInto (chunked, SIZE_MAX);
    const auto chunkedResult = performCurlHttp (unannounced);
    EXPECT_EQ (chunked.length, -1) << "no length was announced";
    EXPECT_TRUE (chunkedResult.tooLarge);
    EXPECT_LE (chunked.bytes, 20000u);
}

} // namespace
