/*
 * Starts real servers on loopback for tests as child processes: nginx from a generated
 * configuration, Python scripts for a fault server, a forward proxy and a login service, and a
 * given time-check program. Each constructor ties its process to the test program through
 * EndWithTestProgram, then waits for a sign that it is up: a port that accepts connections, a port
 * file the script writes, a socket file, or the first line of output. For most, a port of 0 marks
 * a server that did not come up. Logs and request lists are read back from files afterwards.
 */
#include "LocalServers.h"
#include "TestProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Loads the modules the project's nginx configurations use, where they are installed.
QString optionalModules()
{
    const QString headersMore =
        QStringLiteral("/usr/lib/nginx/modules/ngx_http_headers_more_filter_module.so");
    // Returns an empty string when the module file is absent, so the %6 slot of the configuration
    // adds no load_module line.
    return QFileInfo::exists(headersMore) ? QStringLiteral("load_module %1;\n").arg(headersMore) : QString();
}

} // namespace

// Binding port 0 lets the system pick a free port, which is released when probe goes out of scope;
// another process can take it before the caller binds, which is why NginxServer retries. Returns 0
// when listening fails.
int FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Each round uses a fresh socket allowed up to 200 ms to connect; the 20 ms pause keeps a quickly
// refused connection from turning the loop into a busy spin.
bool WaitForPort(int port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Writes nginx.conf into the temporary prefix folder and starts nginx in the foreground, so
// QProcess owns it. It makes up to five tries, each with a newly probed port unless fixedPort is
// set. If every try fails, m_port stays 0 and m_error holds nginx's output.
NginxServer::NginxServer(const QString& root, const std::function<QString(int)>& extraServerConfig,
                         int fixedPort, const std::optional<TlsFiles>& tls, const QString& listenParameters)
{
    const QString tlsConfig = tls ? QStringLiteral("    ssl_certificate %1;\n    ssl_certificate_key %2;\n")
                                        .arg(tls->certificate, tls->key)
                                  : QString();
    const QString prefix = m_prefix.path();
    EndWithTestProgram(m_process);
    // The loop ends early as soon as a try sets m_port.
    for (int tries = 0; tries < 5 && m_port == 0; ++tries) {
        const int port = fixedPort != 0 ? fixedPort : FreeLoopbackPort();
        const QString config =
            QStringLiteral("%1%6worker_processes 1;\n"
                           "daemon off;\n"
                           "pid %2/nginx.pid;\n"
                           "error_log %2/error.log warn;\n"
                           "events { worker_connections 256; }\n"
                           "http {\n"
                           "  access_log %2/access.log;\n"
                           "  client_body_temp_path %2/body; proxy_temp_path %2/proxy;\n"
                           "  fastcgi_temp_path %2/fcgi; uwsgi_temp_path %2/uwsgi; scgi_temp_path %2/scgi;\n"
                           "  default_type application/octet-stream;\n"
                           "  sendfile on; keepalive_requests 100000;\n"
                           "  server {\n"
                           "    listen 127.0.0.1:%3%7;\n"
                           "    root %4;\n"
                           "%5\n"
                           "  }\n"
                           "}\n")
                .arg(::geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), prefix)
                .arg(port)
                .arg(root, tlsConfig + (extraServerConfig ? extraServerConfig(port) : QString()),
                     optionalModules(),
                     (tls ? QStringLiteral(" ssl") : QString()) +
                         (listenParameters.isEmpty() ? QString() : QLatin1Char(' ') + listenParameters));
        QFile file(prefix + "/nginx.conf");
        // Returns with m_port 0 and an empty m_error.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(config.toUtf8());
        file.close();
        // Merged channels let readAll below pick up nginx's error messages from stderr too.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/nginx"), {"-p", prefix, "-c", prefix + "/nginx.conf"});
        // A start failure, such as a missing binary, is not retried, since another port would not
        // help.
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return;
        }
        // Both checks are needed: another process already listening on the port would satisfy
        // WaitForPort while nginx itself has ended on a failed bind.
        if (WaitForPort(port, 5000) && m_process.state() == QProcess::Running) {
            m_port = port;
            return;
        }
        // Gives a failing nginx time to exit, so its output is complete before reading; the kill
        // covers one that is still running.
        m_process.waitForFinished(1000);
        m_error = QString::fromLocal8Bit(m_process.readAll());
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

NginxServer::~NginxServer()
{
    stop();
}

// SIGTERM first with up to 5 s to end, then SIGKILL. Clearing m_port makes isRunning false
// afterwards.
void NginxServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    m_port = 0;
}

QString NginxServer::accessLog() const
{
    // nginx logs a request when it has finished it, which may be just after the client has its answer:
    // read once the log has stopped growing for a moment.
    const QString path = m_prefix.path() + "/access.log";
    qint64 size = -1;
    // Up to 40 rounds of 25 ms. The starting size of -1 never matches, so at least one pause
    // happens. With sizes 0, 120, 120 the loop stops after the third read.
    for (int i = 0; i < 40 && QFileInfo(path).size() != size; ++i) {
        size = QFileInfo(path).size();
        QThread::msleep(25);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The script gets the served folder and a port-file path and reports its port through that file.
// Its stderr goes to the test's stderr.
FaultServer::FaultServer(const QString& root) : m_root(root)
{
    const QString portFile = m_work.path() + "/port";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithTestProgram(m_process);
    m_process.start(QStringLiteral("python3"), {QStringLiteral(VS_TEST_SUPPORT_DIR "/fault_server.py"),
                                                "--root", root, "--port-file", portFile});
    // The interpreter can take seconds to start on a loaded machine (a version manager's shim before it).
    QDeadlineTimer deadline(30000);
    QFile file(portFile);
    while (!deadline.hasExpired() && !file.exists())
        QThread::msleep(10);
    // If the file never appears or holds no number, toInt gives 0 and isRunning is false.
    if (file.open(QIODevice::ReadOnly))
        m_port = file.readAll().trimmed().toInt();
}

ForwardProxy::ForwardProxy(const QMap<QString, QString>& names)
{
    const QString portFile = m_work.path() + "/port";
    QStringList arguments{QStringLiteral(VS_TEST_SUPPORT_DIR "/forward_proxy.py"), "--port-file", portFile,
                          "--log", m_work.path() + "/requests.log"};
    // Each name becomes its own "--map name=address" argument pair.
    for (auto it = names.begin(); it != names.end(); ++it)
        arguments << "--map" << it.key() + '=' + it.value();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithTestProgram(m_process);
    m_process.start(QStringLiteral("python3"), arguments);
    QDeadlineTimer deadline(10000);
    QFile file(portFile);
    while (!deadline.hasExpired() && !file.exists())
        QThread::msleep(10);
    if (file.open(QIODevice::ReadOnly))
        m_port = file.readAll().trimmed().toInt();
}

// Kills at once, without SIGTERM first.
ForwardProxy::~ForwardProxy()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

QStringList ForwardProxy::requests() const
{
    QFile file(m_work.path() + "/requests.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

FaultServer::~FaultServer()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

// Rules reach the server as a file in the folder it serves, not through the process.
void FaultServer::setRules(const QByteArray& json)
{
    QFile file(m_root + "/.faults.json");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(json);
}

// One entry per non-empty line of the server's log in the served folder; an empty list when the
// log is missing.
QStringList FaultServer::requests() const
{
    QFile file(m_root + "/.requests.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The loop ends when the socket file appears, when the process ends, or after 20 s. The 10 ms
// waitForFinished doubles as the pause between checks.
DemoLoginService::DemoLoginService(const QString& socketPath)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithTestProgram(m_process);
    m_process.start(QStringLiteral("python3"), {QStringLiteral(VS_LOGIN_SERVICE), "--socket", socketPath});
    QDeadlineTimer deadline(20000);
    // Waiting for its end notices at once when the service gives up (and takes the time otherwise).
    while (!deadline.hasExpired() && !QFile::exists(socketPath) && !m_process.waitForFinished(10)) {
    }
    // Running needs both the socket file and a live process.
    m_running = QFile::exists(socketPath) && m_process.state() == QProcess::Running;
}

DemoLoginService::~DemoLoginService()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

TimeCheckServerProcess::TimeCheckServerProcess(const QString& program) : TimeCheckServerProcess(program, {})
{
}

// With descriptorLimit 0, rlim_max is 0 and the child keeps the test program's limit. Otherwise
// setrlimit runs in the child between fork and exec. options.arguments come after the defaults so
// that they override them.
TimeCheckServerProcess::TimeCheckServerProcess(const QString& program, const Options& options)
{
    m_logPath = m_folder.filePath(QStringLiteral("timecheck.log"));
    const rlimit descriptors{static_cast<rlim_t>(options.descriptorLimit),
                             static_cast<rlim_t>(options.descriptorLimit)};
    EndWithTestProgram(m_process, [descriptors] {
        if (descriptors.rlim_max > 0)
            ::setrlimit(RLIMIT_NOFILE, &descriptors);
    });
    m_process.start(program, QStringList{"--port", "0", "--bind", "127.0.0.1", "--idle", "2", "--per-address",
                                         "100000000", "--log", m_logPath} +
                                 options.arguments);
    if (m_process.waitForReadyRead(5000)) {
        const QByteArray line = m_process.readLine().trimmed();
        m_port = static_cast<std::uint16_t>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
}

TimeCheckServerProcess::~TimeCheckServerProcess()
{
    stop();
}

// Sends only SIGTERM, with no kill if it outlasts 5 s, and returns the log either way.
QString TimeCheckServerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    return log();
}

QString TimeCheckServerProcess::log() const
{
    QFile file(m_logPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A death by signal counts as CrashExit and gives false, as does a non-zero code or a time-out.
bool TimeCheckServerProcess::endsOnTerminate(int timeoutMs)
{
    m_process.terminate();
    return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}
