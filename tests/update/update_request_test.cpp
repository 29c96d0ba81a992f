#include <gtest/gtest.h>

#include "core/download_list/records.h"
#include "tests/support/text_printer.h"
#include "update/update_server.h"
#include "update/update_server_request.h"
#include "updater/updater_arguments.h"

namespace {

UpdateServer Server(const char* text) {
    return ParseUpdateServer(QLatin1String(text));
}

TEST(UpdateRequestLines, AsTheCheckHasAlwaysSentThem) {
    const UpdateServer plain = Server("http://updates.example.org");
    EXPECT_EQ(UpdateRequestLines(plain, QStringLiteral("/velmora/version.txt"), false),
              "GET /velmora/version.txt HTTP/1.1\r\n"
              "Accept: *.*, */*\r\n"
              "Referer: updates.example.org \r\n"
              "Host: updates.example.org\r\n"
              "\r\n");
    // To the plain proxy the request line names the whole address.
    EXPECT_EQ(UpdateRequestLines(plain, QStringLiteral("/velmora/version.txt"), true),
              "GET http://updates.example.org/velmora/version.txt HTTP/1.1\r\n"
              "Accept: *.*, */*\r\n"
              "Referer: updates.example.org \r\n"
              "Host: updates.example.org\r\n"
              "\r\n");
    // A port of its own belongs to the server's name wherever the name goes.
    EXPECT_EQ(UpdateRequestLines(Server("http://127.0.0.1:8080/"),
                                 QStringLiteral("/velmora/kestor15.zip.sig"), true),
              "GET http://127.0.0.1:8080/velmora/kestor15.zip.sig HTTP/1.1\r\n"
              "Accept: *.*, */*\r\n"
              "Referer: 127.0.0.1:8080 \r\n"
              "Host: 127.0.0.1:8080\r\n"
              "\r\n");
    EXPECT_EQ(UpdateRequestLines(Server("https://[::1]:8443"), QStringLiteral("/v"), false),
              "GET /v HTTP/1.1\r\nAccept: *.*, */*\r\nReferer: [::1]:8443 \r\nHost: "
              "[::1]:8443\r\n\r\n");
}

struct ServerCase {
    const char* text;
    bool valid;
    std::int16_t protocol;
    const char* host;
    int port;
};

TEST(UpdateServerAddress, OnlyAWebServerWithoutAPath) {
    const ServerCase cases[] = {
        {"http://updates.example.org", true, Protocol::Http, "updates.example.org", 80},
        {"http://updates.example.org/", true, Protocol::Http, "updates.example.org", 80},
        {"HTTPS://updates.example.org:8443", true, Protocol::Https, "updates.example.org", 8443},
        {" http://127.0.0.1:81 ", true, Protocol::Http, "127.0.0.1", 81},
        {"http://[::1]:8080", true, Protocol::Http, "::1", 8080},
        {"ftp://updates.example.org", false, 0, "", 0},
        {"http://updates.example.org/velmora/", false, 0, "", 0},
        {"http://user:secret@updates.example.org", false, 0, "", 0},
        {"updates.example.org", false, 0, "", 0},
        {"http://:80", false, 0, "", 0},
        {"", false, 0, "", 0},
    };
    for (const ServerCase& c : cases) {
        const UpdateServer server = Server(c.text);
        EXPECT_EQ(server.valid(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(server.protocol, c.protocol) << c.text;
            EXPECT_EQ(server.host, QLatin1String(c.host)) << c.text;
            EXPECT_EQ(server.port, c.port) << c.text;
        }
    }
}

TEST(UpdateServerAddress, TheEnvironmentChoosesWhenItNamesAServer) {
    const UpdateServer built = ConfiguredUpdateServer();
    ASSERT_TRUE(built.valid()) << "the built-in update server is not an address";
    EXPECT_EQ(built.protocol, Protocol::Https) << "anyone on the way could answer plain http";

    qputenv("BRENLOFT_UPDATE_SERVER", "http://127.0.0.1:8123");
    const UpdateServer chosen = ConfiguredUpdateServer();
    EXPECT_EQ(chosen.url(QStringLiteral("/velmora/")),
              QStringLiteral("http://127.0.0.1:8123/velmora/"));
    EXPECT_EQ(UpdatePackageUrl(chosen, QStringLiteral("15")),
              QStringLiteral("http://127.0.0.1:8123/velmora/kestor15.zip"));

    qputenv("BRENLOFT_UPDATE_SERVER", "not an address");
    EXPECT_EQ(ConfiguredUpdateServer().url(QString()), built.url(QString()));
    qunsetenv("BRENLOFT_UPDATE_SERVER");
}

TEST(UpdaterArgumentList, GoesThroughAsAList) {
    UpdaterArguments sent;
    sent.packageFolder = QStringLiteral("/home/u/.local/share/Brenloft/temp/update");
    sent.program = QStringLiteral("/home/u/my programs/bin/Brenloft");  // a blank stays inside
    sent.waitPid = 4242;
    sent.language = QStringLiteral("francais");
    QString why;
    const auto received = UpdaterArguments::fromList(sent.toList(), why);
    ASSERT_TRUE(received) << why.toStdString();
    EXPECT_EQ(received->packageFolder, sent.packageFolder);
    EXPECT_EQ(received->program, sent.program);
    EXPECT_EQ(received->waitPid, 4242);
    EXPECT_EQ(received->language, sent.language);

    const QStringList bad[] = {
        {},
        {QStringLiteral("--from"), QStringLiteral("/f"), QStringLiteral("--program")},
        {QStringLiteral("--from"), QStringLiteral("/f"), QStringLiteral("--program"),
         QStringLiteral("/p")},
        {QStringLiteral("--from"), QStringLiteral("/f"), QStringLiteral("--program"),
         QStringLiteral("/p"), QStringLiteral("--wait-pid"), QStringLiteral("x")},
        {QStringLiteral("--from"), QStringLiteral("/f"), QStringLiteral("--program"),
         QStringLiteral("/p"), QStringLiteral("--wait-pid"), QStringLiteral("1"),
         QStringLiteral("--shell"), QStringLiteral("rm -rf")},
    };
    for (const QStringList& list : bad) {
        why.clear();
        EXPECT_FALSE(UpdaterArguments::fromList(list, why)) << list.join(u' ').toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
    // Only the names count: a value that reads like an option is a value.
    EXPECT_EQ(UpdaterArguments::unknownName(sent.toList()), QString());
    EXPECT_EQ(UpdaterArguments::unknownName(bad[4]), QStringLiteral("--shell"));
    EXPECT_EQ(UpdaterArguments::unknownName({QStringLiteral("--from"), QStringLiteral("--help")}),
              QString());
}

}  // namespace
