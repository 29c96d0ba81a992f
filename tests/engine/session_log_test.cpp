// What the engine logs for a support question, against real peers on loopback: each request
// and its range, each status line and FTP reply code, redirects, retries, the plan, the join
// and the result, every line naming its download and connection, and never a password (nor
// the Authorization header that carries one).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QLoggingCategory>
#include <functional>

#include "engine/http/base64.h"
#include "tests/engine/download_session_test_harness.h"
#include "tests/support/ftp_peers.h"
#include "tests/support/nginx_peer.h"

using namespace session_test;

namespace {

// The engine's lines while it lives, with its debug and info lines switched on.
class EngineLog {
public:
    EngineLog() {
        lines_ = &lines;
        QLoggingCategory::setFilterRules(QStringLiteral("brenloft.engine=true"));
        previous_ = qInstallMessageHandler(&EngineLog::take);
    }
    ~EngineLog() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        lines_ = nullptr;
    }
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    QStringList lines;

private:
    static void take(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (lines_ != nullptr && QByteArray(context.category) == "brenloft.engine") {
            lines_->append(text);
        }
    }
    static inline QStringList* lines_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// A loopback port where nothing listens: bound, read, and let go again.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct LogCase {
    const char* name;
    // Starts the peer (kept alive in `peer`), queues prompt answers, returns the address.
    std::function<QString(const QString& served, Engine&, std::shared_ptr<void>& peer)> start;
    bool finishes;
    QStringList expected;  // fragments that some line holds, in this order
};

class SessionLog : public ::testing::Test {
protected:
    Sandbox box;
};

TEST_F(SessionLog, RequestsRepliesAndResultsAreLoggedWithoutPasswords) {
    const QString password = QStringLiteral("s3cret-pw");
    const std::vector<LogCase> cases = {
        {"http with a redirect and a login",
         [&](const QString& served, Engine& engine, std::shared_ptr<void>& peer) {
             auto nginx = std::make_shared<NginxPeer>(served);
             nginx->addRedirect(QStringLiteral("/go.bin"), QStringLiteral("/private/file.bin"));
             nginx->addBasicAuthLocation(QStringLiteral("/private/"), QStringLiteral("ann"),
                                         password);
             EXPECT_TRUE(nginx->start()) << nginx->error().toStdString();
             engine.prompts.credentials = {SessionPrompts::Credentials{true, "ann", password}};
             peer = nginx;
             return nginx->url(QStringLiteral("/go.bin"));
         },
         true,
         {"download 1 probe: connecting for", "probe: GET", "range bytes=0-", "probe: status 302",
          "probe: redirect 1 to", "/private/file.bin", "probe: status 401",
          "probe: asking for a login", "attempt 1", "with a login", "probe: status 206",
          "planned 4 segments over 400000 bytes", "segment 4: range 300000-399999",
          "segment 1: connecting for", "segment 2: GET", "range bytes=100000-199999",
          "segment 2: status 206", "joining 4 part files", "download 1: complete:"}},
        {"ftp with a named login",
         [&](const QString& served, Engine&, std::shared_ptr<void>& peer) {
             auto ftp = std::make_shared<PyFtpPeer>();
             ftp->addUser(QStringLiteral("alice"), password, served);
             EXPECT_TRUE(ftp->start()) << ftp->error().toStdString();
             peer = ftp;
             return ftp->url(QStringLiteral("alice"), password, QStringLiteral("/file.bin"));
         },
         true,
         {"probe: reply 220", "probe: sent USER alice", "probe: sent PASS ***", "probe: reply 230",
          "probe: sent SIZE", "probe: size 400000", "probe: reply 350",
          "restarts transfers at an offset", "planned 4 segments", "segment 3: sent USER alice",
          "segment 3: sent PASS ***", "REST 200000", "segment 3: sent RETR", "segment 3: complete",
          "download 1: complete:"}},
        {"a server that is not there",
         [&](const QString&, Engine&, std::shared_ptr<void>&) {
             return QStringLiteral("http://ann:%1@127.0.0.1:%2/file.bin")
                 .arg(password)
                 .arg(ClosedPort());
         },
         false,
         {"probe: connecting for http://ann:***@127.0.0.1", "probe: connection error",
          "probe: retry 1 of 4", "attempt 2", "probe: retry 4 of 4",
          "probe: failed after 4 retries", "download 1: ended:"}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        const QString served = sandbox.file(QStringLiteral("served"));
        ASSERT_TRUE(QDir().mkpath(served + QStringLiteral("/private")));
        const QByteArray content = RandomBytes(400000);
        ASSERT_TRUE(WriteFile(served + QStringLiteral("/file.bin"), content));
        ASSERT_TRUE(WriteFile(served + QStringLiteral("/private/file.bin"), content));

        EngineLog log;
        Engine engine(sandbox.path());
        engine.settings.MaxSegments = 4;
        std::shared_ptr<void> peer;
        const QString url = c.start(served, engine, peer);
        Download& d = engine.fetch(url);
        ASSERT_EQ(d.slot, 1);
        ASSERT_TRUE(WaitClosed({&d}));
        EXPECT_EQ(d.observer.finished, c.finishes) << d.observer.whys.join(u'|').toStdString();
        engine.running.clear();

        const QString all = log.lines.join(u'\n');
        SCOPED_TRACE(all.toStdString());
        qsizetype from = 0;
        for (const QString& fragment : c.expected) {
            const qsizetype at = all.indexOf(fragment, from);
            EXPECT_GE(at, 0) << "missing, or out of order: " << fragment.toStdString();
            from = at < 0 ? from : at;
        }
        for (const QString& line : log.lines) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("download 1"))) << line.toStdString();
        }
        const QByteArray basic = Base64(QStringLiteral("ann:") + password);
        EXPECT_FALSE(all.contains(password)) << "a password in the log";
        EXPECT_FALSE(all.contains(QString::fromLatin1(basic))) << "an Authorization header";
    }
}

}  // namespace
