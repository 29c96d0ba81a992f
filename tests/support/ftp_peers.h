#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <vector>

class PeerProcess;

// pyftpdlib running tests/support/ftp_server.py: 127.0.0.1 on a free port, passive data
// connections on 127.0.0.1 too, every login read-only. Its log and the users' file are in a
// folder of its own under the build tree. One process; one pid stops all of it.
//
// The options are set before start().
class PyFtpPeer {
public:
    // `root` is served to the anonymous user ("anonymous" or "ftp", any password); an empty
    // root allows only the users added.
    explicit PyFtpPeer(QString root = {});
    PyFtpPeer(const PyFtpPeer&) = delete;
    PyFtpPeer& operator=(const PyFtpPeer&) = delete;
    ~PyFtpPeer();

    // A named login whose home is `home`; any characters in the name and password.
    void addUser(const QString& name, const QString& password, const QString& home);
    // The session beyond n from one address gets "421" and is closed; 0 for no limit.
    void setMaxSessionsPerAddress(int n);
    // REST is answered "502 REST not implemented." and FEAT no longer names REST STREAM.
    void refuseRest();
    // The 227 reply names this address; the server still listens on 127.0.0.1 only.
    void setPassiveAddress(const QString& address);
    // The 220 greeting and the 230 login reply as multi-line replies ("230-..." lines, one
    // line without a code in between, then "230 ...").
    void setMultiLineGreeting(bool on);
    void setMultiLineLogin(bool on);
    // Sends and receives at most this many bytes per second on each data connection.
    void setRateLimit(std::int64_t bytesPerSecond);
    // The first RETR after a REST other than 0 sends only this many bytes, then ends its data
    // connection as if the transfer were done: a connection cut part way through a segment.
    void cutFirstRestartedTransferAfter(std::int64_t bytes);
    // The first RETR of all sends this many bytes from its restart position, then closes the
    // data connection and answers "426": a transfer cut before its "226".
    void abortFirstTransferAfter(std::int64_t bytes);
    // SIZE is answered "213 " followed by this text, whatever the file.
    void setSizeReply(const QString& text);
    // Every reply is written a byte at a time, each byte in a TCP segment of its own.
    void setRepliesByteByByte(bool on);

    // Starts the server and waits for the port it announces. Returns false with the reason in
    // error() when it does not come up.
    bool start();
    // SIGTERM, then SIGKILL if it lingers; waits until the process is gone.
    void stop();

    int port() const { return port_; }
    qint64 pid() const;
    // "ftp://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path) const;
    // "ftp://user:password@127.0.0.1:<port>" followed by the path; the user and password are
    // percent-encoded where a URL needs it.
    QString url(const QString& user, const QString& password, const QString& path) const;
    QString folder() const { return dir_.path(); }
    // Why start() failed, followed by what the server wrote on stderr and to its log.
    QString error() const;

private:
    struct User {
        QString name;
        QString password;
        QString home;
    };

    QString root_;
    QTemporaryDir dir_;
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
    int port_ = 0;
    std::unique_ptr<PeerProcess> process_;
    QString error_;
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
class VsftpdPeer {
public:
    explicit VsftpdPeer(QString root);
    VsftpdPeer(const VsftpdPeer&) = delete;
    VsftpdPeer& operator=(const VsftpdPeer&) = delete;
    ~VsftpdPeer();

    // max_per_ip: the session beyond n from one address gets "421"; 0 for no limit.
    void setMaxSessionsPerAddress(int n);
    // anon_max_rate: at most this many bytes per second on each transfer; 0 for no limit.
    void setRateLimit(std::int64_t bytesPerSecond);

    // Writes the configuration, starts vsftpd and waits until it listens. Returns false with
    // the reason in error() when it does not come up.
    bool start();
    // Ends the sessions and the listener; waits until they are gone.
    void stop();

    int port() const { return port_; }
    qint64 pid() const;
    // "ftp://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path) const;
    QString folder() const { return dir_.path(); }
    // Why start() failed, followed by vsftpd's own complaint and its log.
    QString error() const;

private:
    QString configuration() const;
    bool startOnce();

    QString root_;
    QTemporaryDir dir_;
    int maxSessionsPerAddress_ = 0;
    std::int64_t rateLimit_ = 0;
    int port_ = 0;
    int passiveMin_ = 0;
    int passiveMax_ = 0;
    std::unique_ptr<PeerProcess> process_;
    QString error_;
};
