#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <string>

#include "tests/support/ftp_peers.h"
#include "tests/support/peer_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_files.h"

namespace {

constexpr int HangGuardMs = 10000;

// A plain control connection, read reply by reply: a multi-line reply ends at the line that
// starts with its code and a blank, whatever lines come in between.
class Control {
public:
    explicit Control(int port) { socket_.connectToHost(QStringLiteral("127.0.0.1"), port); }

    QByteArray reply() {
        QByteArray text = line();
        if (text.size() >= 4 && text[3] == '-') {
            const QByteArray end = text.left(3) + ' ';
            QByteArray next;
            do {
                next = line();
                text += next;
            } while (!next.isEmpty() && !next.startsWith(end));
        }
        return text;
    }

    QByteArray command(const QByteArray& command) {
        socket_.write(command + "\r\n");
        socket_.flush();
        return reply();
    }

    // vsftpd asks no password of the anonymous user: its USER reply is already 230.
    bool login(const QByteArray& user, const QByteArray& password) {
        const QByteArray named = command("USER " + user);
        return (named.startsWith("230") ||
                (named.startsWith("331") && command("PASS " + password).startsWith("230"))) &&
               command("TYPE I").startsWith("200");
    }

    // The whole file over a passive data connection, or empty when the server did not send it.
    QByteArray retrieve(const QByteArray& path) {
        const int port = PassivePort(command("PASV"), QStringLiteral("127.0.0.1"));
        if (port <= 0) {
            return {};
        }
        QTcpSocket data;
        data.connectToHost(QStringLiteral("127.0.0.1"), port);
        // 125 (already open) from pyftpdlib, 150 (about to open) from vsftpd.
        if (!data.waitForConnected(HangGuardMs) || !command("RETR " + path).startsWith("1")) {
            return {};
        }
        QByteArray bytes;
        while (data.state() == QAbstractSocket::ConnectedState &&
               data.waitForReadyRead(HangGuardMs)) {
            bytes += data.readAll();
        }
        bytes += data.readAll();
        return reply().startsWith("226") ? bytes : QByteArray();
    }

    // Whether the server closed the connection.
    bool closed() {
        while (socket_.state() == QAbstractSocket::ConnectedState &&
               socket_.waitForReadyRead(HangGuardMs)) {
            socket_.readAll();
        }
        return socket_.state() != QAbstractSocket::ConnectedState;
    }

    // The data port of a 227 reply when it names `address`, else 0.
    static int PassivePort(const QByteArray& reply, const QString& address) {
        static const QRegularExpression numbers(
            QStringLiteral(R"(^227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))"));
        const QRegularExpressionMatch m = numbers.match(QString::fromLatin1(reply));
        if (!m.hasMatch() ||
            QStringLiteral("%1.%2.%3.%4")
                    .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4)) != address) {
            return 0;
        }
        return m.captured(5).toInt() * 256 + m.captured(6).toInt();
    }

private:
    QByteArray line() {
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(HangGuardMs)) {
                return {};
            }
        }
        return socket_.readLine();
    }

    QTcpSocket socket_;
};

// Two sessions from one address, both greeted; a third is refused with "421" and closed.
struct TwoSessions {
    explicit TwoSessions(const ServedPeer& ftp) : first(ftp.port()), second(ftp.port()) {
        EXPECT_TRUE(first.reply().startsWith("220 "));
        EXPECT_TRUE(second.reply().startsWith("220 "));
        Control third(ftp.port());
        EXPECT_TRUE(third.reply().startsWith("421")) << ftp.error().toStdString();
        EXPECT_TRUE(third.closed());
    }
    Control first;
    Control second;
};

bool ProcessGone(qint64 pid) {
    errno = 0;
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

}  // namespace

TEST(PyFtpPeerFixture, ServesAnonymousAndNamedUsersWithMultiLineReplies) {
    Sandbox box;
    const QByteArray data = RandomBytes(300000);
    const QByteArray other = RandomBytes(4000);
    ASSERT_TRUE(QDir().mkpath(box.file(QStringLiteral("pub"))));
    ASSERT_TRUE(QDir().mkpath(box.file(QStringLiteral("ann"))));
    ASSERT_TRUE(WriteFile(box.file(QStringLiteral("pub/data.bin")), data));
    ASSERT_TRUE(WriteFile(box.file(QStringLiteral("ann/own.bin")), other));

    PyFtpPeer ftp(box.file(QStringLiteral("pub")));
    ftp.addUser(QStringLiteral("ann"), QStringLiteral("-p@ss w0rd:"), box.file("ann"));
    ftp.setMultiLineGreeting(true);
    ftp.setMultiLineLogin(true);
    ftp.setRateLimit(100 << 20);
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    const std::string port = std::to_string(ftp.port());
    EXPECT_EQ(ftp.url(QStringLiteral("/data.bin")).toStdString(),
              "ftp://127.0.0.1:" + port + "/data.bin");
    EXPECT_EQ(
        ftp.url(QStringLiteral("ann"), QStringLiteral("-p@ss w0rd:"), "own.bin").toStdString(),
        "ftp://ann:-p%40ss%20w0rd%3A@127.0.0.1:" + port + "/own.bin");

    Control anonymous(ftp.port());
    const QByteArray greeting = anonymous.reply();
    EXPECT_TRUE(greeting.startsWith("220-")) << greeting.toStdString();
    EXPECT_GE(greeting.count("\r\n"), 3) << greeting.toStdString();
    EXPECT_TRUE(greeting.contains("\r\n220 ")) << greeting.toStdString();
    ASSERT_TRUE(anonymous.command("USER anonymous").startsWith("331"));
    const QByteArray login = anonymous.command("PASS guest@");
    EXPECT_TRUE(login.startsWith("230-")) << login.toStdString();
    EXPECT_TRUE(login.contains("\r\n230 ")) << login.toStdString();
    ASSERT_TRUE(anonymous.command("TYPE I").startsWith("200"));
    EXPECT_TRUE(anonymous.retrieve("/data.bin") == data);
    EXPECT_TRUE(anonymous.command("REST 100").startsWith("350"));

    Control named(ftp.port());
    named.reply();
    ASSERT_TRUE(named.command("USER ann").startsWith("331"));
    EXPECT_TRUE(named.command("PASS wrong").startsWith("530"));
    ASSERT_TRUE(named.login("ann", "-p@ss w0rd:"));
    EXPECT_TRUE(named.retrieve("own.bin") == other);
    EXPECT_TRUE(named.command("RETR /data.bin").startsWith("550"));
}

TEST(PyFtpPeerFixture, LimitsSessionsRefusesRestAndNamesAnotherPassiveAddress) {
    Sandbox box;
    ASSERT_TRUE(WriteFile(box.file(QStringLiteral("data.bin")), RandomBytes(1000)));
    PyFtpPeer ftp(box.path());
    ftp.setMaxSessionsPerAddress(2);
    ftp.refuseRest();
    ftp.setPassiveAddress(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();

    TwoSessions sessions(ftp);
    Control& first = sessions.first;

    ASSERT_TRUE(first.login("anonymous", "guest@"));
    const QByteArray rest = first.command("REST 100");
    EXPECT_TRUE(rest.startsWith("502") && rest.contains("REST")) << rest.toStdString();
    EXPECT_FALSE(first.command("FEAT").contains("REST STREAM"));
    // Only read: nothing listens on 127.0.0.2, and no test connects there.
    const QByteArray passive = first.command("PASV");
    EXPECT_GT(Control::PassivePort(passive, QStringLiteral("127.0.0.2")), 0)
        << passive.toStdString();

    const qint64 pid = ftp.pid();
    const int port = ftp.port();
    ftp.stop();
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_FALSE(LoopbackPortAccepts(port));
    EXPECT_EQ(ftp.pid(), 0);
}

TEST(VsftpdPeerFixture, ServesAnonymouslyLimitsSessionsAndStopsThemAll) {
    // Sandbox folders are 0700; vsftpd's ftp user needs to read the served folder.
    Sandbox box;
    const QString served = box.file(QStringLiteral("served"));
    const QByteArray data = RandomBytes(256 << 10);
    ASSERT_TRUE(QDir().mkpath(served));
    ASSERT_TRUE(QFile::setPermissions(
        served, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(WriteFile(served + QStringLiteral("/data.bin"), data));
    ASSERT_TRUE(QFile::setPermissions(
        served + QStringLiteral("/data.bin"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    VsftpdPeer ftp(served);
    ftp.setMaxSessionsPerAddress(2);
    ftp.setRateLimit(20 << 20);
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    EXPECT_EQ(ftp.url(QStringLiteral("data.bin")).toStdString(),
              "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/data.bin");

    TwoSessions sessions(ftp);
    Control& first = sessions.first;

    ASSERT_TRUE(first.login("anonymous", "guest@")) << ftp.error().toStdString();
    EXPECT_TRUE(first.retrieve("/data.bin") == data) << ftp.error().toStdString();
    EXPECT_TRUE(first.command("REST 100").startsWith("350"));

    // The sessions still open are processes of their own; stopping ends them as well.
    const qint64 pid = ftp.pid();
    const int port = ftp.port();
    ftp.stop();
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_TRUE(first.closed());
    EXPECT_TRUE(sessions.second.closed());
    EXPECT_FALSE(LoopbackPortAccepts(port));
}

TEST(VsftpdPeerFixture, RefusesAFolderItsUserCannotRead) {
    Sandbox box;
    VsftpdPeer ftp(box.path());
    EXPECT_FALSE(ftp.start());
    EXPECT_TRUE(ftp.error().contains(QStringLiteral("readable by others")))
        << ftp.error().toStdString();
    EXPECT_EQ(ftp.pid(), 0);
}
