#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "tests/support/served_peer.h"

// pyftpdlib running tests/support/ftp_server.py: 127.0.0.1 on a free port, passive data
// connections on 127.0.0.1 too, every login read-only. Its log and the users' file are in a
// folder of its own under the build tree. One process; one pid stops all of it.
//
// The options are set before start().
class PyFtpPeer : public ServedPeer {
public:
    // `root` is served to the anonymous user ("anonymous" or "ftp", any password); an empty
    // root allows only the users added.
    explicit PyFtpPeer(QString root = {});

    // A named login whose home is `home`; any characters in the name and password.
    void addUser(const QString& name, const QString& password, const QString& home);
    // The session beyond n from one address gets "421" and is closed; 0 for no limit.
    void setMaxSessionsPerAddress(int n) { maxSessionsPerAddress_ = n; }
    // REST is answered "502 REST not implemented." and FEAT no longer names REST STREAM.
    void refuseRest() { refuseRest_ = true; }
    // The 227 reply names this address; the server still listens on 127.0.0.1 only.
    void setPassiveAddress(const QString& address) { passiveAddress_ = address; }
    // The 220 greeting and the 230 login reply as multi-line replies ("230-..." lines, one
    // line without a code in between, then "230 ...").
    void setMultiLineGreeting(bool on) { multiLineGreeting_ = on; }
    void setMultiLineLogin(bool on) { multiLineLogin_ = on; }
    // Sends and receives at most this many bytes per second on each data connection.
    void setRateLimit(std::int64_t bytesPerSecond) { rateLimit_ = bytesPerSecond; }
    // The first RETR after a REST other than 0 sends only this many bytes, then ends its data
    // connection as if the transfer were done: a connection cut part way through a segment.
    void cutFirstRestartedTransferAfter(std::int64_t bytes) { cutAfter_ = bytes; }
    // The first RETR of all sends this many bytes from its restart position, then closes the
    // data connection and answers "426": a transfer cut before its "226".
    void abortFirstTransferAfter(std::int64_t bytes) { abortAfter_ = bytes; }
    // SIZE is answered "213 " followed by this text, whatever the file.
    void setSizeReply(const QString& text) { sizeReply_ = text; }
    // Every reply is written a byte at a time, each byte in a TCP segment of its own.
    void setRepliesByteByByte(bool on) { repliesByteByByte_ = on; }
    // The first `sessions` sessions are answered `reply` ("421 ...") instead of the greeting.
    void turnAway(int sessions, const QString& reply) {
        turnAway_ = {QString::number(sessions), reply};
    }
    // Listens on [::1] instead, passive data connections too; url() still names 127.0.0.1.
    void listenOnIPv6() { ipv6_ = true; }

    // Starts the server and waits for the port it announces. Returns false with the reason in
    // error() (followed by the server's log) when it does not come up. port(), pid(), folder()
    // and stop() are those of every peer; url(path) is "ftp://127.0.0.1:<port>" and the path.
    bool start();

    using ServedPeer::url;
    // "ftp://user:password@127.0.0.1:<port>" followed by the path; the user and password are
    // percent-encoded where a URL needs it.
    QString url(const QString& user, const QString& password, const QString& path) const;

private:
    struct User {
        QString name;
        QString password;
        QString home;
    };

    QString root_;
    std::vector<User> users_;
    int maxSessionsPerAddress_ = 0;
    bool refuseRest_ = false;
    QString passiveAddress_;
    bool multiLineGreeting_ = false;
    bool multiLineLogin_ = false;
    std::int64_t rateLimit_ = 0;
    std::int64_t cutAfter_ = 0;
    std::int64_t abortAfter_ = 0;
    QString sizeReply_;
    bool repliesByteByByte_ = false;
    QStringList turnAway_;
    bool ipv6_ = false;
};

// A real vsftpd in standalone mode: 127.0.0.1 on a free port, anonymous and read-only,
// passive data connections on 127.0.0.1 in a range of ports of its own. Configuration, logs
// and its empty chroot folder are in a folder of its own under the build tree.
//
// vsftpd reads the files as its `ftp` user after a chroot into the root, so the root and
// everything below must be readable by others (folders 0755, files 0644) and the root must not
// be writable by others; start() checks that. A QTemporaryDir is 0700: widen it first.
//
// Each session is a pair of processes forked by the listener that outlive it, so stop() ends
// them too, by the pids it finds below the listener's.
class VsftpdPeer : public ServedPeer {
public:
    explicit VsftpdPeer(QString root);
    ~VsftpdPeer() override;

    // max_per_ip: the session beyond n from one address gets "421"; 0 for no limit.
    void setMaxSessionsPerAddress(int n) { maxSessionsPerAddress_ = n; }
    // anon_max_rate: at most this many bytes per second on each transfer; 0 for no limit.
    void setRateLimit(std::int64_t bytesPerSecond) { rateLimit_ = bytesPerSecond; }

    // Writes the configuration, starts vsftpd and waits until it listens. Returns false with
    // the reason in error() (followed by vsftpd's own complaint and its log) when it does not
    // come up. port(), pid(), url(path), folder() and stop() are those of every peer; stop()
    // ends the sessions too.
    bool start();

private:
    QString configuration() const;
    bool startOnce();
    std::vector<qint64> endChildren(qint64 listener) override;

    QString root_;
    int maxSessionsPerAddress_ = 0;
    std::int64_t rateLimit_ = 0;
    int passiveMin_ = 0;
    int passiveMax_ = 0;
};
