// What a browser hands over with an address: the page, kept as a Referer, and the cookies,
// kept with the download and sent only where they belong.
#include "engine/http/browser_handover.h"

#include <gtest/gtest.h>

#include "core/download_list/records.h"

namespace {

DownloadRecord At(std::int16_t protocol, const char* host, const QString& kept) {
    DownloadRecord r;
    r.Protocol = protocol;
    r.HostName = QString::fromUtf8(host);
    r.Reserved5 = kept;
    return r;
}

}  // namespace

TEST(HandedReferer, KeepsWebPagesWithoutFragmentOrLogin) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://site.example/list.html", "http://site.example/list.html"},
        {"https://site.example/a/b?x=1&y=%20#files", "https://site.example/a/b?x=1&y=%20"},
        {"HTTPS://Site.Example:8443/p", "https://site.example:8443/p"},
        {"http://anna:s3cret@site.example/p", "http://site.example/p"},
        {"http://127.0.0.1:8080/page.html#", "http://127.0.0.1:8080/page.html"},
        {"http://[::1]:81/x", "http://[::1]:81/x"},
        // Nothing a server should hear about.
        {"file:///home/anna/page.html", ""},
        {"chrome://newtab/", ""},
        {"about:blank", ""},
        {"moz-extension://4b1b/options.html", ""},
        {"data:text/html,hi", ""},
        {"ftp://site.example/pub/", ""},
        {"", ""},
        {"not an address", ""},
        {"http://", ""},
    };
    for (const auto& [page, referer] : cases) {
        EXPECT_EQ(HandedReferer(QString::fromUtf8(page)), QString::fromUtf8(referer)) << page;
    }
}

TEST(KeptCookie, RemembersTheSchemeAndHostItCameWith) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://Files.Example:8080/a.zip", "http://files.example\nsid=1; b=2"},
        {"https://files.example/a.zip", "https://files.example\nsid=1; b=2"},
        {"HTTPS://127.0.0.1:9/a.zip", "https://127.0.0.1\nsid=1; b=2"},
        {"ftp://files.example/a.zip", ""},
        {"mailto:anna@files.example", ""},
        {"blob:https://files.example/5e1", ""},
    };
    for (const auto& [url, kept] : cases) {
        EXPECT_EQ(KeptCookie(QString::fromUtf8(url), QStringLiteral(" sid=1; b=2 ")),
                  QString::fromUtf8(kept))
            << url;
    }
    const QString url = QStringLiteral("http://h.example/f");
    EXPECT_EQ(KeptCookie(url, {}), QString());
    EXPECT_EQ(KeptCookie(url, QStringLiteral("  ")), QString());
    EXPECT_EQ(KeptCookie(url, QStringLiteral("a=1\r\nb=2")),
              QStringLiteral("http://h.example\na=1b=2"));
    EXPECT_EQ(KeptCookie(url, QString(8000, u'c')).size(), 16 + 1 + 8000);
    EXPECT_EQ(KeptCookie(url, QString(8001, u'c')), QString()) << "no server would take it";
}

// Only to the host the cookie came from, in any letter case; one from https only over https;
// never to FTP; nothing from a stored form that does not parse.
TEST(CookieToSend, GoesOnlyWhereTheCookieCameFrom) {
    constexpr std::int16_t Http = Protocol::Http;
    constexpr std::int16_t Https = Protocol::Https;
    constexpr std::int16_t Ftp = Protocol::Ftp;
    const QString fromHttp =
        KeptCookie(QStringLiteral("http://h.example/f"), QStringLiteral("s=1"));
    const QString fromHttps =
        KeptCookie(QStringLiteral("https://h.example/f"), QStringLiteral("s=1"));
    struct Case {
        QString kept;
        std::int16_t protocol;
        const char* host;
        bool sent;
    };
    const Case cases[] = {
        {fromHttp, Http, "h.example", true},
        {fromHttp, Http, "H.EXAMPLE", true},
        {fromHttp, Https, "h.example", true},  // onto a secure connection it may go
        {fromHttps, Https, "h.example", true},
        {fromHttps, Http, "h.example", false},  // it would travel readable
        {fromHttp, Http, "other.example", false},
        {fromHttps, Https, "other.example", false},
        {fromHttp, Http, "h.example.evil", false},
        {fromHttp, Http, "example", false},
        {fromHttp, Ftp, "h.example", false},
        {QString(), Http, "h.example", false},
        {QStringLiteral("s=1"), Http, "h.example", false},
        {QStringLiteral("h.example\ns=1"), Http, "h.example", false},
        {QStringLiteral("gopher://h.example\ns=1"), Http, "h.example", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CookieToSend(At(c.protocol, c.host, c.kept)),
                  c.sent ? QStringLiteral("s=1") : QString())
            << c.kept.toStdString() << " to " << c.protocol << ' ' << c.host;
    }
}
