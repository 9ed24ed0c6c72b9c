// https endpoints: nginx on loopback with a certificate from a test authority made for the run. A trusted
// authority works, an untrusted one or a certificate for another host name fails with the cause in the
// log, and the publisher's authority is trusted through DefaultService.ini's CA_FILE.

#include "LocalServers.h"
#include "TestLog.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/HttpClient.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool RunOpenssl(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

// A certificate authority and a server certificate for "localhost" that it signed, in a folder.
struct TestAuthority {
    explicit TestAuthority(const QTemporaryDir& folder, const QString& name)
    {
        const auto path = [&](const char* file) { return folder.filePath(name + QLatin1Char('-') + file); };
        ca = path("ca.pem");
        server = {path("server.pem"), path("server.key")};
        const QString caKey = path("ca.key"), request = path("server.csr"), extensions = path("server.ext");
        QFile ext(extensions);
        ok = ext.open(QIODevice::WriteOnly) &&
             ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n") > 0;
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

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        ASSERT_TRUE(publisher.ok && stranger.ok) << "openssl could not make the test certificates";
        QFile object(served.filePath(QStringLiteral("State.ini")));
        ASSERT_TRUE(object.open(QIODevice::WriteOnly));
        object.write(content);
        object.close();
        ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    }
    void TearDown() override { SetHttpExtraCaFile(QString()); }

    QTemporaryDir keys;
    TestAuthority publisher{keys, QStringLiteral("publisher")};
    TestAuthority stranger{keys, QStringLiteral("stranger")};
    QTemporaryDir served;
    QTemporaryDir local;
    const QByteArray content = QByteArray("[LAUNCHER_LOADING_MSG]\nMESSAGE=over https\n").repeated(50);
    NginxServer nginx{served.path(), {}, 0, publisher.server};
};

} // namespace

TEST_F(TlsTest, CertificatesAreCheckedAndFailuresNameTheirCause)
{
    struct Case {
        const char* name;
        const char* host; // %1: the port
        bool trustPublisher;
        int result;
        QString cause; // part of the logged reason
    };
    const Case cases[] = {
        {"trusted authority, right host name", "https://localhost:%1", true, 0, {}},
        {"authority not trusted", "https://localhost:%1", false, HTTP_ERROR_SECURE_FAILURE,
         "unable to get local issuer certificate"},
        {"certificate for another host name", "https://127.0.0.1:%1", true, HTTP_ERROR_SECURE_FAILURE,
         "certificate subject name"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetHttpExtraCaFile(c.trustPublisher ? publisher.ca : QString())) << c.name;
        const QString host = QString::fromLatin1(c.host).arg(nginx.port());
        const QString target = local.filePath(QStringLiteral("State.ini"));
        const int logBefore = TestLogText().size();
        EXPECT_EQ(DownloadFile(host, QStringLiteral("/State.ini"), target, false, 0, nullptr, 0), c.result)
            << c.name;
        const QString logged = TestLogText().mid(logBefore);
        if (c.result == 0) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(file.readAll(), content) << c.name;
            EXPECT_FALSE(logged.contains(QStringLiteral("secure connection"))) << c.name;
        } else {
            EXPECT_FALSE(QFile::exists(target) && QFile(target).size() > 0) << c.name;
            EXPECT_TRUE(
                logged.contains(QStringLiteral("secure connection to %1/State.ini failed: ").arg(host)) &&
                logged.contains(c.cause))
                << c.name << "\n"
                << logged.toStdString();
        }
        QFile::remove(target);
    }
}

TEST_F(TlsTest, PublisherAuthorityComesFromDefaultService)
{
    struct Case {
        const char* name;
        QByteArray iniLine; // in [SERVICE]
        bool downloads;
        QString logged;
    };
    QFile::copy(publisher.ca, local.filePath(QStringLiteral("publisher-ca.pem")));
    const Case cases[] = {
        {"relative to the install folder", "CA_FILE=publisher-ca.pem", true, {}},
        {"absolute path", "CA_FILE=" + publisher.ca.toUtf8(), true, {}},
        {"another authority", "CA_FILE=" + stranger.ca.toUtf8(), false, {}},
        {"not a certificate", "CA_FILE=DefaultService.ini", false, "holds no readable certificate"},
        {"no setting: system authorities only", "", false, {}},
    };
    for (const Case& c : cases) {
        SetHttpExtraCaFile(QString());
        QFile ini(local.filePath(QStringLiteral("DefaultService.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[SERVICE]\nTYPE=REAL\n" + c.iniLine + "\n");
        ini.close();
        const int logBefore = TestLogText().size();
        ApplyExtraCa(ReadDefaultService(local.path()));
        const QString target = local.filePath(QStringLiteral("got"));
        const int result = DownloadFile(QStringLiteral("https://localhost:%1").arg(nginx.port()),
                                        QStringLiteral("/State.ini"), target, false, 0, nullptr, 0);
        EXPECT_EQ(result == 0, c.downloads) << c.name << " " << result;
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(TestLogText().mid(logBefore).contains(c.logged)) << c.name;
        }
        QFile::remove(target);
    }
}
