// https endpoints: nginx on loopback with a certificate from a test authority made for the run. A trusted
// authority works, an untrusted one or a certificate for another host name fails with the cause in the
// log, and the publisher's authority is trusted through DefaultService.ini's CA_FILE.

#include "HttpsSite.h"
#include "TestLog.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/HttpClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are built in declaration order: served must exist before site, which serves its path,
// and site before stranger, which is made from site.keys.
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // A failed certificate step or a server that did not start stops the test here, before any
        // download is tried.
        ASSERT_TRUE(site.publisher.ok && stranger.ok) << "openssl could not make the test certificates";
        QFile object(served.filePath(QStringLiteral("State.ini")));
        ASSERT_TRUE(object.open(QIODevice::WriteOnly));
        object.write(content);
        object.close();
        ASSERT_TRUE(site.isRunning()) << site.nginx.errorText().toStdString();
    }
    // Clears the extra authority so a case that trusted the publisher cannot carry that trust into
    // the next test.
    void TearDown() override { SetHttpExtraCaFile(QString()); }

    QTemporaryDir served;
    QTemporaryDir local;
    // Forty-two bytes repeated 50 times, 2100 bytes in all.
    const QByteArray content = QByteArray("[LAUNCHER_LOADING_MSG]\nMESSAGE=over https\n").repeated(50);
    HttpsSite site{served.path()};
    TestAuthority stranger{site.keys, QStringLiteral("stranger")};
};

} // namespace

TEST_F(TlsTest, CertificatesAreCheckedAndFailuresNameTheirCause)
{
    for (const TlsCase& c : kTlsCases) {
        // Only cases marked trustPublisher add the publisher's authority; the others rely on the
        // system authorities alone.
        ASSERT_TRUE(SetHttpExtraCaFile(c.trustPublisher ? site.publisher.ca : QString())) << c.name;
        const QString host = site.hostSetting(c.host);
        const QString target = local.filePath(QStringLiteral("State.ini"));
        // The log is shared by the whole suite, so each case checks only the text written after
        // this length.
        const int logBefore = TestLogText().size();
        EXPECT_EQ(DownloadFile(host, QStringLiteral("/State.ini"), target, false, 0, nullptr, 0),
                  c.cause ? HTTP_ERROR_SECURE_FAILURE : 0)
            << c.name;
        const QString logged = TestLogText().mid(logBefore);
        if (!c.cause) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(file.readAll(), content) << c.name;
            EXPECT_FALSE(logged.contains(QStringLiteral("secure connection"))) << c.name;
        } else {
            // A refused connection may leave no file or an empty one, but never any bytes of the
            // content.
            EXPECT_FALSE(QFile::exists(target) && QFile(target).size() > 0) << c.name;
            EXPECT_TRUE(
                logged.contains(QStringLiteral("secure connection to %1/State.ini failed: ").arg(host)) &&
                logged.contains(QLatin1String(c.cause)))
                << c.name << "\n"
                << logged.toStdString();
        }
        // Removing the copy keeps an earlier success from satisfying a later case's check that
        // nothing arrived.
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
    // The copy puts the authority beside DefaultService.ini so the relative CA_FILE resolves
    // against the folder ReadDefaultService reads.
    QFile::copy(site.publisher.ca, local.filePath(QStringLiteral("publisher-ca.pem")));
    const Case cases[] = {
        {"relative to the install folder", "CA_FILE=publisher-ca.pem", true, {}},
        {"absolute path", "CA_FILE=" + site.publisher.ca.toUtf8(), true, {}},
        {"another authority", "CA_FILE=" + stranger.ca.toUtf8(), false, {}},
        {"not a certificate", "CA_FILE=DefaultService.ini", false, "holds no readable certificate"},
        {"no setting: system authorities only", "", false, {}},
    };
    for (const Case& c : cases) {
        // Each case starts with no extra authority, so only its own CA_FILE decides the outcome.
        SetHttpExtraCaFile(QString());
        QFile ini(local.filePath(QStringLiteral("DefaultService.ini")));
        // Truncate drops a longer line left by the previous case.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[SERVICE]\nTYPE=REAL\n" + c.iniLine + "\n");
        ini.close();
        const int logBefore = TestLogText().size();
        ApplyExtraCa(ReadDefaultService(local.path()));
        const QString target = local.filePath(QStringLiteral("got"));
        const int result = DownloadFile(site.hostSetting("https://localhost:%1"),
                                        QStringLiteral("/State.ini"), target, false, 0, nullptr, 0);
        EXPECT_EQ(result == 0, c.downloads) << c.name << " " << result;
        // An empty expected text means the log is not checked for that case.
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(TestLogText().mid(logBefore).contains(c.logged)) << c.name;
        }
        QFile::remove(target);
    }
}
