#include <gtest/gtest.h>

#include "core/download_list/records.h"
#include "core/text/url_codec.h"
#include "core/urls/other_program_link.h"
#include "core/urls/parse_url.h"

namespace {

ParsedUrl Parse(const char* url) {
    return ParseUrl(QString::fromUtf8(url));
}

}  // namespace

TEST(ParseUrl, HttpAddressSplitsIntoHostPortPathAndName) {
    const ParsedUrl p = Parse("  http://files.example.org/pub/tools/setup.tar.gz  ");
    EXPECT_EQ(p.status, UrlValid);
    EXPECT_EQ(p.host, QStringLiteral("files.example.org"));
    EXPECT_EQ(p.port, 80);
    EXPECT_EQ(p.path, QStringLiteral("/pub/tools/setup.tar.gz"));
    EXPECT_EQ(p.fileName, QStringLiteral("setup.tar.gz"));
    EXPECT_EQ(p.protocol, 0);
    EXPECT_TRUE(p.user.isEmpty());
    EXPECT_TRUE(p.password.isEmpty());

    const ParsedUrl port = Parse("http://127.0.0.1:8080/a.bin");
    EXPECT_EQ(port.status, UrlValid);
    EXPECT_EQ(port.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(port.port, 8080);
    EXPECT_EQ(port.path, QStringLiteral("/a.bin"));
}

TEST(ParseUrl, SchemeIsMatchedInAnyCaseButMustBeHttpHttpsOrFtp) {
    const ParsedUrl upper = Parse("HTTP://Host.Example/File.ZIP");
    EXPECT_EQ(upper.status, UrlValid);
    EXPECT_EQ(upper.host, QStringLiteral("Host.Example"));  // the host keeps its case
    EXPECT_EQ(upper.fileName, QStringLiteral("File.ZIP"));
    EXPECT_EQ(Parse("Ftp://h/f").protocol, 1);
    for (const char* bad : {"httpss://h/f", "http s://h/f", "ftps://h/f", "https:/h/f",
                            "file:///etc/passwd", "h/f", "http:/h/f", "", "   ", "http//h/f"}) {
        EXPECT_EQ(Parse(bad).status, UrlInvalid) << bad;
    }
}

TEST(ParseUrl, HttpsAddressesInAnyCaseDefaultToPort443) {
    struct Case {
        const char* url;
        const char* host;
        std::int32_t port;
        const char* path;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"https://files.example.org/pub/a.iso", "files.example.org", 443, "/pub/a.iso", "", ""},
        {"HTTPS://Files.Example.org/A.ISO", "Files.Example.org", 443, "/A.ISO", "", ""},
        {"hTtPs://h/f", "h", 443, "/f", "", ""},
        {"  https://127.0.0.1:8443/x/y.bin ", "127.0.0.1", 8443, "/x/y.bin", "", ""},
        {"https://h:80/f", "h", 80, "/f", "", ""},
        {"https://ann:pw@h:8443/private", "h", 8443, "/private", "ann", "pw"},
        {"https://h/get?u=http://x/", "h", 443, "/get?u=http://x/", "", ""},
        // The host part ends before the login is looked for, as browsers read it.
        {"https://h1?@h2/x", "h1", 443, "/?@h2/x", "", ""},
        {"https://h1#@h2/x", "h1", 443, "/#@h2/x", "", ""},
        {"https://h1%23@h2/x", "h1", 443, "/%23@h2/x", "", ""},
        {"https://h1\\@h2/x", "h1", 443, "/@h2/x", "", ""},
        {"https://u:p@ss@h1:8443\\x", "h1", 8443, "/x", "u", "p@ss"},
    };
    for (const Case& c : cases) {
        const ParsedUrl p = Parse(c.url);
        EXPECT_EQ(p.status, UrlValid) << c.url;
        EXPECT_EQ(p.protocol, Protocol::Https) << c.url;
        EXPECT_EQ(p.host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(p.port, c.port) << c.url;
        EXPECT_EQ(p.path, QString::fromUtf8(c.path)) << c.url;
        // Like http://, an https:// address without a login has no user, not an anonymous one.
        EXPECT_EQ(p.user, QString::fromUtf8(c.user)) << c.url;
        EXPECT_EQ(p.password, QString::fromUtf8(c.password)) << c.url;
    }
    for (const char* bad : {"https://h", "https:///f", "https://h:0/f", "https://h:65536/f"}) {
        EXPECT_EQ(Parse(bad).status, UrlInvalid) << bad;
    }
    // The plain schemes keep theirs.
    EXPECT_EQ(Parse("http://h/f").protocol, Protocol::Http);
    EXPECT_EQ(Parse("ftp://h/f").protocol, Protocol::Ftp);
}

TEST(ParseUrl, IPv6AddressesStandInBracketsAndAreKeptWithout) {
    struct Case {
        const char* url;
        const char* host;
        std::int32_t port;
        const char* user;
    };
    const Case cases[] = {
        {"http://[::1]/f", "::1", 80, ""},
        {"http://[::1]:8080/a.bin", "::1", 8080, ""},
        {"https://[2001:db8::7]:8443/x", "2001:db8::7", 8443, ""},
        {"ftp://[::ffff:127.0.0.1]/pub/f", "::ffff:127.0.0.1", 21, "anonymous"},
        {"ftp://ann:p:w@[::1]:2121/f", "::1", 2121, "ann"},
    };
    for (const Case& c : cases) {
        const ParsedUrl p = Parse(c.url);
        EXPECT_EQ(p.status, UrlValid) << c.url;
        EXPECT_EQ(p.host, QString::fromUtf8(c.host)) << c.url;
        EXPECT_EQ(p.port, c.port) << c.url;
        EXPECT_EQ(p.user, QString::fromUtf8(c.user)) << c.url;
        // Written back into an address or a "Host" header, it gets its brackets again.
        EXPECT_EQ(HostInUrl(p.host), u'[' + QString::fromUtf8(c.host) + u']') << c.url;
    }
    for (const char* bad :
         {"http://[::1/f", "http://[::1]x/f", "http://[::1]8080/f", "http://[]/f", "http://[zz]/f",
          "http://::1/f", "http://[::1]:/f", "http://[::1]:0/f", "http://[127.0.0.1]/f",
          "http://[fe80::1%25eth0]/f", "ftp://[::1]]/f"}) {
        EXPECT_EQ(Parse(bad).status, UrlInvalid) << bad;
    }
    EXPECT_EQ(HostInUrl(QStringLiteral("h.example")), QStringLiteral("h.example"));
    EXPECT_EQ(HostInUrl(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
}

TEST(HasDownloadScheme, LowerCaseUnlessAskedOtherwise) {
    struct Case {
        const char* text;
        bool exact;
        bool anyCase;
    };
    const Case cases[] = {
        {"http://h/f", true, true},   {"https://h/f", true, true},  {"ftp://h/f", true, true},
        {"HTTPS://h/f", false, true}, {"Http://h/f", false, true},  {"FTP://h/f", false, true},
        {"ftps://h/f", false, false}, {"sftp://h/f", false, false}, {" https://h/f", false, false},
        {"https:/h/f", false, false}, {"file:///f", false, false},  {"", false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(HasDownloadScheme(text), c.exact) << c.text;
        EXPECT_EQ(HasDownloadScheme(text, Qt::CaseInsensitive), c.anyCase) << c.text;
    }
}

TEST(LinkForOtherProgram, MagnetLinksAndTorrentFilesAreNotOurDownloads) {
    using L = OtherProgramLink;
    const std::pair<const char*, L> rows[] = {
        {"MAGNET:?xt=urn:btih:0123abcd&dn=a+b&tr=udp%3A%2F%2Fh%3A6969", L::Magnet},
        {"magnet:?", L::None},
        {"magnet:?xt=urn:btih:01 23", L::None},
        {"magnet:?xt=urn:btih:01\"23", L::None},
        {" magnet:?xt=urn:btih:0123abcd", L::None},
        {"HTTPS://h/get/A.TORRENT?key=1", L::TorrentAddress},
        {"ftp://h/pub/a.torrent%23top", L::TorrentAddress},
        {"http://h/a.torrent.zip", L::None},
        {"http://h/get?name=a.torrent", L::None},
        {"/home/u/Downloads/a b.torrent", L::TorrentFile},
        {"file:///home/u/a.TORRENT", L::TorrentFile},
        {"a.torrent", L::None},
    };
    for (const auto& [text, link] : rows) {
        EXPECT_EQ(LinkForOtherProgram(QString::fromUtf8(text)), link) << text;
    }
}

TEST(ParseUrl, AddressWithoutPathOrHostIsInvalid) {
    EXPECT_EQ(Parse("http://example.org").status, UrlInvalid);
    EXPECT_EQ(Parse("ftp://example.org:21").status, UrlInvalid);
    EXPECT_EQ(Parse("http:///file").status, UrlInvalid);
    EXPECT_EQ(Parse("http://:8080/file").status, UrlInvalid);
    EXPECT_EQ(Parse("ftp://user:pw@/file").status, UrlInvalid);
    // Whatever the failure, nothing of the address leaks into the result.
    const ParsedUrl p = Parse("http://example.org:0/file");
    EXPECT_EQ(p.status, UrlInvalid);
    EXPECT_TRUE(p.host.isEmpty());
    EXPECT_TRUE(p.path.isEmpty());
    EXPECT_EQ(p.port, 0);
}

TEST(ParseUrl, PortIsTheLeadingNumberAndMustBeConnectable) {
    EXPECT_EQ(Parse("http://h:8080abc/f").port, 8080);
    EXPECT_EQ(Parse("http://h:80.5/f").port, 80);  // halves round to even
    EXPECT_EQ(Parse("http://h:81.5/f").port, 82);
    EXPECT_EQ(Parse("http://h:65535/f").port, 65535);
    EXPECT_EQ(Parse("http://h:1/f").port, 1);
    for (const char* bad : {"http://h:/f", "http://h:0/f", "http://h:-80/f", "http://h:65536/f",
                            "http://h:99999999999999999999/f", "http://h:x80/f", "ftp://h:0.4/f",
                            "http://h:65535.5/f"}) {
        EXPECT_EQ(Parse(bad).status, UrlInvalid) << bad;
    }
}

TEST(ParseUrl, FileNameIsWhatFollowsTheLastUnsafeCharacter) {
    // The last segment of the path, without the query; the query names only a bare path.
    EXPECT_EQ(Parse("http://h/get.php?id=5").fileName, QStringLiteral("get.php"));
    EXPECT_EQ(Parse("http://h/a/mid5.bin?full=1").fileName, QStringLiteral("mid5.bin"));
    EXPECT_EQ(Parse("http://h/my%20f.zip?x=1").fileName, QStringLiteral("my%20f.zip"));
    EXPECT_EQ(Parse("http://h/dl?").fileName, QStringLiteral("dl"));
    EXPECT_EQ(Parse("http://h/files/?x=1&name").fileName, QStringLiteral("name"));
    EXPECT_EQ(Parse("http://h/files/").fileName, QStringLiteral("noname"));
    EXPECT_EQ(Parse("http://h/").fileName, QStringLiteral("noname"));
    EXPECT_EQ(Parse("http://h/a+b").fileName, QStringLiteral("b"));
    EXPECT_EQ(Parse("http://h/x\\y.txt").fileName, QStringLiteral("y.txt"));
    EXPECT_EQ(Parse("http://h/p*q|r$s").fileName, QStringLiteral("s"));
    EXPECT_EQ(Parse("http://h/a=").fileName, QStringLiteral("noname"));
    // Only the path's last segment is scanned, and the name loses surrounding blanks.
    EXPECT_EQ(Parse("http://h/q?x=/file.bin").fileName, QStringLiteral("q"));
    EXPECT_EQ(Parse("http://h/ a b ?name=c").fileName, QStringLiteral("a b"));
    // The query stays in the path the request names.
    EXPECT_EQ(Parse("http://h/get.php?id=5").path, QStringLiteral("/get.php?id=5"));
}

TEST(ParseUrl, FtpAddressesCarryTheirLoginOrAnonymous) {
    const ParsedUrl login = Parse("ftp://ann:s3cret@ftp.example.org/pub/file.iso");
    EXPECT_EQ(login.status, UrlValid);
    EXPECT_EQ(login.protocol, 1);
    EXPECT_EQ(login.host, QStringLiteral("ftp.example.org"));
    EXPECT_EQ(login.port, 21);
    EXPECT_EQ(login.user, QStringLiteral("ann"));
    EXPECT_EQ(login.password, QStringLiteral("s3cret"));
    EXPECT_EQ(login.path, QStringLiteral("/pub/file.iso"));
    EXPECT_EQ(login.fileName, QStringLiteral("file.iso"));

    const ParsedUrl anonymous = Parse("ftp://ftp.example.org:2121/pub/file.iso");
    EXPECT_EQ(anonymous.host, QStringLiteral("ftp.example.org"));
    EXPECT_EQ(anonymous.port, 2121);
    EXPECT_EQ(anonymous.user, QStringLiteral("anonymous"));
    EXPECT_TRUE(anonymous.password.isEmpty());

    const ParsedUrl both = Parse("ftp://ann:pw@127.0.0.1:2121/f");
    EXPECT_EQ(both.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(both.port, 2121);
    EXPECT_EQ(both.user, QStringLiteral("ann"));
    EXPECT_EQ(both.password, QStringLiteral("pw"));
}

TEST(ParseUrl, LoginEndsAtTheLastAtSignSoPasswordsMayHoldOne) {
    const ParsedUrl p = Parse("ftp://ann:p@ss:w@rd@ftp.example.org:2121/f");
    EXPECT_EQ(p.status, UrlValid);
    EXPECT_EQ(p.user, QStringLiteral("ann"));
    EXPECT_EQ(p.password, QStringLiteral("p@ss:w@rd"));
    EXPECT_EQ(p.host, QStringLiteral("ftp.example.org"));
    EXPECT_EQ(p.port, 2121);

    // A user without a password, with or without a port: never part of the host.
    const ParsedUrl user = Parse("ftp://ann@ftp.example.org:2121/f");
    EXPECT_EQ(user.user, QStringLiteral("ann"));
    EXPECT_TRUE(user.password.isEmpty());
    EXPECT_EQ(user.host, QStringLiteral("ftp.example.org"));
    EXPECT_EQ(user.port, 2121);

    // An "@" in the path is not a login.
    const ParsedUrl path = Parse("ftp://ftp.example.org/mail@list/f");
    EXPECT_EQ(path.host, QStringLiteral("ftp.example.org"));
    EXPECT_EQ(path.user, QStringLiteral("anonymous"));

    // No user name before the ":" means no login.
    const ParsedUrl empty = Parse("ftp://:pw@ftp.example.org/f");
    EXPECT_EQ(empty.user, QStringLiteral("anonymous"));
    EXPECT_TRUE(empty.password.isEmpty());
    EXPECT_EQ(empty.host, QStringLiteral("ftp.example.org"));
}

TEST(ParseUrl, HttpLoginIsTakenOffTheHost) {
    const ParsedUrl p = Parse("http://ann:pw@127.0.0.1:8080/private/f.bin");
    EXPECT_EQ(p.status, UrlValid);
    EXPECT_EQ(p.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.user, QStringLiteral("ann"));
    EXPECT_EQ(p.password, QStringLiteral("pw"));
    // Without a login HTTP has no user, not even an anonymous one.
    EXPECT_TRUE(Parse("http://h/f").user.isEmpty());
}

TEST(ParseUrl, EncodedAddressesStillParse) {
    const ParsedUrl p = ParseUrl(EncodeUrl(QStringLiteral("http://h/my file (1).zip")));
    EXPECT_EQ(p.status, UrlValid);
    EXPECT_EQ(p.path, QStringLiteral("/my%20file%20%281%29.zip"));
    EXPECT_EQ(p.fileName, QStringLiteral("my%20file%20%281%29.zip"));
}

TEST(UrlForDisplay, HidesOnlyThePassword) {
    EXPECT_EQ(UrlForDisplay("ftp://bob:s3cret@host/a:b@c"), "ftp://bob:***@host/a:b@c");
    EXPECT_EQ(UrlForDisplay("ftp://bob:p@ss:w@host:21/f"), "ftp://bob:***@host:21/f");
    EXPECT_EQ(UrlForDisplay("ftp://bob@host/f"), "ftp://bob@host/f");
    EXPECT_EQ(UrlForDisplay("http://host:8080/x?u=a:b@c"), "http://host:8080/x?u=a:b@c");
    EXPECT_EQ(UrlForDisplay("not a url"), "not a url");
    EXPECT_EQ(UrlForDisplay("https://ann:pw@host:8443/f"), "https://ann:***@host:8443/f");
    EXPECT_EQ(UrlForDisplay("HTTPS://ann:pw@host/f"), "HTTPS://ann:***@host/f");
}
