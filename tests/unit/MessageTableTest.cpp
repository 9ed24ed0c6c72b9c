#include "launcher/base/MessageTable.h"

#include "launcher/base/PlayerLanguage.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageTable, LooksUpEachLanguage)
{
    EXPECT_EQ(Lookup(3, 305),
              QStringLiteral("Installation war nicht erfolgreich. Kann nicht deinstalliert werden.\n"
                             "Sollte das Problem nach einem Neustart immer noch bestehen, wende dich "
                             "bitte an den Kundendienst."));
    EXPECT_EQ(Lookup(2, 900), QStringLiteral("Erreur inconnue."));
    EXPECT_EQ(Lookup(1, 614),
              QStringLiteral("The current version is too old to be patched. \nPlease download the "
                             "client from the website and install again."));
    EXPECT_EQ(Lookup(7, 900), QStringLiteral("Unknown error.")) << "unknown language index reads English";
}

TEST(MessageTable, EveryCodeExistsInEveryLanguage)
{
    const int codes[] = {900, 300, 301, 302, 303, 304, 305, 400, 401, 402, 403, 404, 405, 500,
                         501, 502, 503, 504, 600, 601, 602, 603, 604, 605, 606, 607, 608, 609,
                         610, 611, 612, 613, 614, 615, 700, 701, 702, 703, 800, 801};
    for (int code : codes) {
        platform::setLastErrorCode(0);
        const QString fallback = Lookup(1, 999);
        for (int lang = 1; lang <= 3; ++lang) {
            platform::setLastErrorCode(0);
            EXPECT_NE(Lookup(lang, code), fallback) << code << " in " << lang;
        }
        EXPECT_NE(Lookup(1, code), Lookup(3, code)) << code;
    }
}

TEST(MessageTable, UnknownCodeGivesSystemTextOfLastError)
{
    platform::setLastErrorCode(0);
    EXPECT_EQ(Lookup(1, 999), platform::systemErrorText(0));
    EXPECT_FALSE(Lookup(1, 999).isEmpty());
    platform::setLastErrorCode(ENOENT);
    EXPECT_EQ(Lookup(2, 999), platform::systemErrorText(ENOENT));
    platform::setLastErrorCode(987654);
    EXPECT_EQ(Lookup(2, 999), QStringLiteral("FormatMessage Native Error Chargement en cours"));
    platform::setLastErrorCode(987654);
    EXPECT_EQ(Lookup(3, 999), QStringLiteral("FormatNachricht Nativer Fehler Lädt"));
}

TEST(ErrorText, FillsDetailOfTwoOrMoreCharacters)
{
    struct Case {
        int code;
        QString detail;
        QString expected;
    };
    const QString fileTemplate = Lookup(1, 605);
    const Case cases[] = {
        {605, "Jrc/JRD00001.JRC",
         "An error occurred while downloading the file. (filename : Jrc/JRD00001.JRC)\nIf the problem "
         "persists "
         "after restarting, please contact customer support."},
        {605, "", fileTemplate},
        {605, "x", fileTemplate},
        {610, "ignored", Lookup(1, 610)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorText(c.code, c.detail, 1), c.expected) << c.code << " " << c.detail.toStdString();
}

// What the engine hands a view is a reference; its words come out in whichever language the view asks for.
TEST(Message, GivesItsWordsInTheLanguageAskedFor)
{
    struct Case {
        const char* name;
        Message message;
        int language;
        QString expected;
        int code;
        TextId key;
    };
    const Case cases[] = {
        {"an error with its detail", Message::Error(403, QStringLiteral("a.bin")), LANG_FRENCH,
         QStringLiteral(
             "Une erreur s'est produite lors du téléchargement du fichier. (nom du fichier : a.bin)"),
         403, TEXT_COUNT},
        {"an error without a detail", Message::Error(900), LANG_GERMAN, QStringLiteral("Unbekannter Fehler."),
         900, TEXT_COUNT},
        {"a word", Message::Word(TEXT_UNINSTALL_COMPLETE), LANG_GERMAN,
         QStringLiteral("Deinstallation ist abgeschlossen."), 0, TEXT_UNINSTALL_COMPLETE},
        {"a word, English for an unknown language", Message::Word(TEXT_CONTROL_CANCEL), 7,
         QStringLiteral("Cancel"), 0, TEXT_CONTROL_CANCEL},
        {"a word with its arguments", Message::Word(TEXT_DISK_SHORTAGE, {"2 GiB", "/g", "1 GiB"}),
         LANG_GERMAN, QStringLiteral("2 GiB in /g (1 GiB frei)"), 0, TEXT_DISK_SHORTAGE},
        {"an argument's own %2 stays", Message::Word(TEXT_DISK_SHORTAGE, {"2 GiB", "/g%3%2", "1 GiB"}),
         LANG_ENGLISH, QStringLiteral("2 GiB in /g%3%2 (1 GiB free)"), 0, TEXT_DISK_SHORTAGE},
        {"an error whose detail is words",
         Message::Error(604, Message::Word(TEXT_DISK_SHORTAGE, {"2 GiB", "/g", "1 GiB"})), LANG_FRENCH,
         QStringLiteral(
             "Afin de procéder à la mise à jour, il vous faut 2 GiB dans /g (1 GiB libres) ou plus "
             "d'espace disque libre.\nVeuillez recommencer après avoir libéré de l'espace sur le "
             "disque."),
         604, TEXT_DISK_SHORTAGE},
        {"a server's text stays as it came", Message::Verbatim(QStringLiteral("Closed\nfor a while")),
         LANG_FRENCH, QStringLiteral("Closed\nfor a while"), 0, TEXT_COUNT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message.In(c.language), c.expected) << c.name;
        EXPECT_EQ(c.message.Code(), c.code) << c.name;
        EXPECT_EQ(c.message.Key(), c.key) << c.name;
    }
}

TEST(ErrorReport, RunsLinesTogetherAndEndsWithSessionId)
{
    const QString text = Lookup(1, 302);
    const ErrorReport report =
        BuildErrorReport(302, text, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(report.event, QStringLiteral("error_302"));
    EXPECT_FALSE(report.value.contains(QLatin1Char('\n')));
    EXPECT_EQ(report.value,
              QStringLiteral("Failed to read the launcher version.If the same problem persists after "
                             "restarting, please contact customer support._"
                             "0123456789ABCDEF0123456789ABCDEF"));
}

} // namespace
