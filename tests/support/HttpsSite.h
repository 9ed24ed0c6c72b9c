#pragma once
// https on loopback for the tests: a certificate authority made for the run with openssl, a server
// certificate for "localhost" that it signed, and the three ways a launcher meets such a server.

#include "LocalServers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

inline bool RunOpenssl(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

// A certificate authority and a server certificate that it signed (for "localhost" unless other names are
// given, as openssl's subjectAltName: "IP:127.0.0.1,DNS:localhost"), in a folder.
struct TestAuthority {
    TestAuthority(const QTemporaryDir& folder, const QString& name,
                  const QString& serverNames = QStringLiteral("DNS:localhost"))
    {
        const auto path = [&](const char* file) { return folder.filePath(name + QLatin1Char('-') + file); };
        ca = path("ca.pem");
        server = {path("server.pem"), path("server.key")};
        const QString caKey = path("ca.key"), request = path("server.csr"), extensions = path("server.ext");
        QFile ext(extensions);
        ok = ext.open(QIODevice::WriteOnly) &&
             ext.write("subjectAltName=" + serverNames.toLatin1() + "\nbasicConstraints=CA:FALSE\n") > 0;
        ext.close();
        const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        ok = ok &&
             RunOpenssl(QStringList{"req", "-x509"} + ecKey +
                        QStringList{"-keyout", caKey, "-out", ca, "-days", "2", "-subj",
                                    "/CN=" + name + " test CA"}) &&
             RunOpenssl(QStringList{"req"} + ecKey +
                        QStringList{"-keyout", server.key, "-out", request, "-subj", "/CN=localhost"}) &&
             RunOpenssl({"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                         "-out", server.certificate, "-days", "2", "-extfile", extensions});
    }
    bool ok = false;
    QString ca;
    TlsFiles server;
};

// nginx speaking only https over a folder, with a certificate of the publisher's own authority.
struct HttpsSite {
    explicit HttpsSite(const QString& root) : nginx(root, {}, 0, publisher.server) {}
    bool isRunning() const { return publisher.ok && nginx.isRunning(); }
    QString hostSetting(const char* host) const { return QString::fromLatin1(host).arg(nginx.port()); }
    QTemporaryDir keys;
    TestAuthority publisher{keys, QStringLiteral("publisher")};
    NginxServer nginx;
};

// The three ways a launcher meets an https site; every https test runs them as one table.
struct TlsCase {
    const char* name;
    const char* host;    // the host setting; %1: the port
    bool trustPublisher; // the publisher's authority is added to the system's
    const char* cause;   // part of the logged reason of the failure; nullptr: it works
};
inline constexpr TlsCase kTlsCases[] = {
    {"trusted authority, right host name", "https://localhost:%1", true, nullptr},
    {"authority not trusted", "https://localhost:%1", false, "unable to get local issuer certificate"},
    {"certificate for another host name", "https://127.0.0.1:%1", true, "certificate subject name"},
};
