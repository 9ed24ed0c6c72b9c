/*
 * Checks CINIConfig, a settings reader and writer bound to one INI file path, against exact file
 * bytes. Each test writes raw bytes through the fixture helpers, then calls GetBool, GetUInt,
 * GetString or a Write method and compares the returned value or the whole file read back. A read
 * sees the file as it is at the call, so tests write the file after the fixture has built its
 * config. A write replaces the file as a whole: a link at the path becomes a plain file, and no
 * extra file stays behind.
 */
#include "launcher/base/INIConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class INIConfigTest : public ::testing::Test {
protected:
    void writeFile(const QByteArray& bytes) { writeFileAt(path, bytes); }
    QByteArray readFile() const { return readFileAt(path); }
    static void writeFileAt(const QString& at, const QByteArray& bytes)
    {
        QFile f(at);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray readFileAt(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members initialize in declaration order: dir first, then path inside it, then config bound
    // to path. path and config must stay declared after what they are built from.
    QTemporaryDir dir;
    QString path = dir.filePath("settings.ini");
    CINIConfig config{path};
};

TEST_F(INIConfigTest, GetBoolReadsWordsAndNumbers)
{
    // "i=" has an empty value, which reads as the default rather than as false, as the checks
    // below show.
    writeFile("[s]\na=YES\nb=True\nc=2\nd=-1\ne=no\nf=false\ng=0\nh=abc\ni=\n");
    // YES and True match regardless of case, and any nonzero number reads as true, negative ones
    // included.
    for (const char* key : {"a", "b", "c", "d"})
        EXPECT_TRUE(config.GetBool("s", key, false)) << key;
    // "no", "false", zero and text that is no number all read as false, even when the default is
    // true.
    for (const char* key : {"e", "f", "g", "h"})
        EXPECT_FALSE(config.GetBool("s", key, true)) << key;
    EXPECT_TRUE(config.GetBool("s", "i", true)) << "empty value gives the default";
    EXPECT_TRUE(config.GetBool("s", "missing", true));
    EXPECT_FALSE(config.GetBool("s", "missing", false));
}

TEST_F(INIConfigTest, GetUIntReadsLikeTheProfileIntegerRead)
{
    struct Case {
        const char* value;
        int base;
        uint32_t expected;
    };
    // Each case gives the raw value, the base passed to GetUInt and the result; the default is 7.
    // Parsing stops at the first character that is no digit, so "12abc" gives 12 and "19" in base
    // 8 gives 1. A 0x prefix reads hex even in base 10. Results wrap modulo 2^32, so "-5" gives
    // 4294967291 and "99999999999" gives 99999999999 − 23·4294967296 = 1215752191. An empty or
    // quoted-empty value gives the default, while text with no digit gives 0.
    const Case cases[] = {
        {"12abc", 10, 12u},
        {"3.9", 10, 3u},
        {"007", 10, 7u},
        {"0x1F", 10, 31u},
        {"0X1f", 10, 31u},
        {"0x10", 10, 16u}, // a FILECHECK written in hex still asks for the check
        {"\"0x10\"", 10, 16u},
        {" +8 ", 10, 8u},
        {"-5", 10, 4294967291u},
        {"4294967297", 10, 1u},
        {"-4294967297", 10, 4294967295u},
        {"99999999999", 10, 1215752191u},
        {"abc", 10, 0u},
        {"0x", 10, 0u},
        {"-", 10, 0u},
        {"ff", 16, 255u},
        {"0x1F", 16, 31u},
        {"101", 2, 5u},
        {"17", 8, 15u},
        {"19", 8, 1u},
        {"", 10, 7u},
        {"\"\"", 10, 7u},
    };
    QByteArray file = "[s]\n";
    // Keys are numbered k0, k1 and so on by case index, so a failure can be traced back to its
    // value and base.
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "k" + QByteArray::number(qulonglong(i)) + "=" + cases[i].value + "\n";
    writeFile(file);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(config.GetUInt("s", QStringLiteral("k%1").arg(i), 7, cases[i].base), cases[i].expected)
            << cases[i].value << " base " << cases[i].base;
    EXPECT_EQ(config.GetUInt("s", "missing", 7), 7u);
}

TEST_F(INIConfigTest, DefaultLosesTrailingBlanksAndOnePairOfQuotes)
{
    writeFile("[s]\na=1\n");
    struct Case {
        QString def;
        const char* expected;
    };
    // The default is trimmed the way a file value is. Trailing blanks go and leading blanks stay.
    // One matching pair of quotes comes off only when the quotes are the first and last
    // characters, so " \"x\"" keeps its quotes and "\"\"x\"\"" loses only the outer pair.
    const Case cases[] = {
        {"abc  \t", "abc"},     {"  abc", "  abc"}, {"\"abc\"", "abc"}, {"'a b'  ", "a b"},
        {"\"abc'", "\"abc'"},   {"\"", "\""},       {"\"\"", ""},       {" \"x\"", " \"x\""},
        {"\"\"x\"\"", "\"x\""}, {QString(), ""},    {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.GetString("s", "missing", c.def), QString::fromUtf8(c.expected))
            << c.def.toStdString();
        // A missing section treats the default exactly as a missing key does.
        EXPECT_EQ(config.GetString("missing", "a", c.def), QString::fromUtf8(c.expected))
            << c.def.toStdString();
    }
    // The buffer form trims the default first, so "\"abcdef\"  " becomes abcdef. It then copies
    // capacity − 1 = 3 characters plus a terminator and returns the 3 it copied.
    char16_t buffer[4] = {};
    EXPECT_EQ(config.GetString("s", "missing", buffer, 4, "\"abcdef\"  "), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST_F(INIConfigTest, NullValueDeletesTheKeyAndNullKeyTheSection)
{
    // A null value removes the key from the first section whose name matches ignoring case, so "A"
    // reaches [a] and leaves [A] alone. A null key removes that whole first section together with
    // its lines.
    writeFile("[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n[A]\r\nw=4\r\n");
    EXPECT_NE(config.WriteString("A", "x", QString()), 0);
    EXPECT_EQ(readFile(), QByteArray("[a]\r\ny=2\r\n[b]\r\nz=3\r\n[A]\r\nw=4\r\n"));
    EXPECT_NE(config.WriteString("a", QString(), "ignored"), 0);
    EXPECT_EQ(readFile(), QByteArray("[b]\r\nz=3\r\n[A]\r\nw=4\r\n"));
    EXPECT_NE(config.WriteString("b", "z", ""), 0) << "an empty value is a value";
    EXPECT_EQ(readFile(), QByteArray("[b]\r\nz=\r\n[A]\r\nw=4\r\n"));

    // Deletes on a file that does not exist report success and still create nothing.
    CINIConfig missing(dir.filePath("missing.ini"));
    EXPECT_NE(missing.WriteString("a", "x", QString()), 0);
    EXPECT_NE(missing.WriteString("a", QString(), QString()), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.ini"))) << "a delete creates no file";
}

TEST(INIConfigFormat, WriteIntSpellsEachBase)
{
    struct Case {
        int value;
        int base;
        const char* text;
    };
    // A negative value in base 16 prints as its unsigned 32-bit pattern, and base 7 prints the
    // decimal 42 rather than 60.
    const Case cases[] = {{5, 2, "101"},  {0, 2, "0"},   {255, 16, "FF"},     {8, 8, "10"},
                          {-5, 10, "-5"}, {42, 7, "42"}, {-1, 16, "FFFFFFFF"}};
    for (const Case& c : cases)
        EXPECT_EQ(CINIConfig::FormatInt(c.value, c.base), QString::fromLatin1(c.text))
            << c.value << " " << c.base;
}

TEST_F(INIConfigTest, WriteBoolWritesOneForAnyTrueFlag)
{
    // A write to a file that does not yet exist creates the section header and ends each line with
    // CR LF.
    ASSERT_NE(config.WriteBool("RUN", "flag", true), 0);
    EXPECT_EQ(readFile(), QByteArray("[RUN]\r\nflag=1\r\n"));
    ASSERT_NE(config.WriteBool("RUN", "flag", false), 0);
    EXPECT_EQ(config.GetString("RUN", "flag"), QStringLiteral("0"));
}

TEST_F(INIConfigTest, LongValuesAreReadWhole)
{
    const QString value(600, QLatin1Char('x'));
    writeFile("[s]\nlong=" + value.toUtf8() + "\n");
    EXPECT_EQ(config.GetString("s", "long"), value);
}

TEST_F(INIConfigTest, BufferReadCopiesCapacityMinusOne)
{
    writeFile("[s]\na=abcdef\n");
    // The buffer starts filled with z, so the test can see that a miss writes a terminator at
    // buffer[0] and returns 0.
    char16_t buffer[4] = {u'z', u'z', u'z', u'z'};
    EXPECT_EQ(config.GetString("s", "a", buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(config.GetString("s", "missing", buffer, 4), 0);
    EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(INIConfigTest, NullSectionGivesDefaultAndWritesNothing)
{
    // A null section reads the default, and a write with a null section returns 0 and leaves no
    // file.
    EXPECT_EQ(config.GetString(QString(), "a", "def"), QStringLiteral("def"));
    EXPECT_EQ(config.GetString("s", QString(), QString()), QStringLiteral(""));
    EXPECT_EQ(config.WriteString(QString(), "a", "v"), 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(INIConfigTest, MissingFileReadsDefaults)
{
    EXPECT_EQ(config.GetString("SERVICE", "TYPE", "REAL"), QStringLiteral("REAL"));
    // A config built with no path answers every read with the default.
    CINIConfig unbound;
    EXPECT_EQ(unbound.GetString("SERVICE", "TYPE", "REAL"), QStringLiteral("REAL"));
}

TEST_F(INIConfigTest, WriteKeepsEveryOtherLineAndLeavesNoTemporaryFile)
{
    writeFile("; settings\r\n[LAUNCHER.CONFIG]\r\nRegion=Europe\r\n\r\n[OTHER]\r\nx=1\r\n");
    // The section is found ignoring case and keeps its own spelling. The new key goes after the
    // section's last line, before the blank line, and the comment and the other section stay byte
    // for byte.
    ASSERT_NE(config.WriteString("launcher.config", "Language", "Deutsch"), 0);
    EXPECT_EQ(
        readFile(),
        QByteArray(
            "; "
            "settings\r\n[LAUNCHER.CONFIG]\r\nRegion=Europe\r\nLanguage=Deutsch\r\n\r\n[OTHER]\r\nx=1\r\n"));
    // Only the settings file remains, so the write left no temporary file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.ini"});
}

TEST_F(INIConfigTest, WriteReplacesALinkInTheFilesPlaceAndLeavesItsTargetAlone)
{
    QTemporaryDir outside;
    const QString target = outside.filePath("elsewhere.ini");
    writeFileAt(target, "[s]\na=outside\n");
    // The settings path becomes a link to a file in another folder.
    ASSERT_TRUE(QFile::link(target, path));

    ASSERT_NE(config.WriteString("s", "b", "2"), 0);
    // The write replaced the link with a plain file holding the linked content plus the new key,
    // while the target kept its old bytes.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(), QByteArray("[s]\na=outside\nb=2\n"));
    EXPECT_EQ(readFileAt(target), QByteArray("[s]\na=outside\n"));
    // QDir::System also lists links and special entries, so this shows that nothing but the
    // settings file remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList{"settings.ini"});
}

TEST_F(INIConfigTest, WriteIntoUnwritableFolderFails)
{
    // The parent folders do not exist, so the write fails and returns 0.
    CINIConfig nowhere(dir.filePath("missing/folder/x.ini"));
    EXPECT_EQ(nowhere.WriteString("s", "a", "1"), 0);
}

} // namespace
