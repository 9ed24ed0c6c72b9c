#pragma once
// Real servers on loopback for the tests, started and stopped by the tests themselves.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A server certificate and its key (PEM files) for https.
struct TlsFiles {
    QString certificate;
    QString key;
};

// nginx serving a folder on a free loopback port.
class NginxServer {
public:
    // extraServerConfig(port) goes inside the server block (locations for special objects).
    // port 0: any free loopback port. With tls the server speaks https only. listenParameters go on the
    // listen line ("sndbuf=64k").
    explicit NginxServer(const QString& root, const std::function<QString(int)>& extraServerConfig = {},
                         int port = 0, const std::optional<TlsFiles>& tls = std::nullopt,
                         const QString& listenParameters = {});
    ~NginxServer();
    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    QString hostSetting() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString accessLog() const;
    QString errorText() const { return m_error; }
    void stop();

private:
    QTemporaryDir m_prefix;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// The programmable fault server of tests/support/fault_server.py.
class FaultServer {
public:
    explicit FaultServer(const QString& root);
    ~FaultServer();
    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    QString hostSetting() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // JSON object keyed by request path, as fault_server.py documents.
    void setRules(const QByteArray& json);
    QStringList requests() const;

private:
    QString m_root;
    QTemporaryDir m_work;
    QProcess m_process;
    int m_port = 0;
};

// The forward proxy of tests/support/forward_proxy.py (HTTP and SOCKS5 on one loopback port).
class ForwardProxy {
public:
    // Host names only the proxy resolves, each to an address ("vessaria.test" → "127.0.0.1").
    explicit ForwardProxy(const QMap<QString, QString>& names = {});
    ~ForwardProxy();
    bool isRunning() const { return m_port != 0; }
    int port() const { return m_port; }
    // One line per request: "HTTP GET http://host:port/path", "HTTP CONNECT host:port", "SOCKS5 host:port".
    QStringList requests() const;

private:
    QTemporaryDir m_work;
    QProcess m_process;
    int m_port = 0;
};

// The demo publisher's login service (demo/login-service) on a Unix socket, as nginx reaches it.
class DemoLoginService {
public:
    explicit DemoLoginService(const QString& socketPath);
    ~DemoLoginService();
    bool isRunning() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

// The real time-check server (vs-timecheck, the program given) on a free loopback port, stopped with
// SIGTERM so that it writes its closing counts.
class TimeCheckServerProcess {
public:
    struct Options {
        // Beyond the port, the address, the log, an idle time of 2 s and no per-address limit (every test
        // client comes from 127.0.0.1); a later argument overrides.
        QStringList arguments;
        int descriptorLimit = 0; // the process's hard and soft limit; 0: the test program's
    };
    explicit TimeCheckServerProcess(const QString& program);
    TimeCheckServerProcess(const QString& program, const Options& options);
    ~TimeCheckServerProcess();
    std::uint16_t port() const { return m_port; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    QString logPath() const { return m_logPath; }
    // Stops the server and gives its log.
    QString stop();
    // The log so far.
    QString log() const;
    // Sends SIGTERM and waits up to the time given: true when the server ended of itself with code 0.
    bool endsOnTerminate(int timeoutMs);

private:
    QTemporaryDir m_folder;
    QString m_logPath;
    QProcess m_process;
    std::uint16_t m_port = 0;
};

// A loopback port that was free a moment ago.
int FreeLoopbackPort();
// Blocks until something accepts connections on the port, or the time is up.
bool WaitForPort(int port, int timeoutMs);
