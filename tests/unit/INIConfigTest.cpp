#include "launcher/base/INIConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class INIConfigTest : public ::testing::Test {
protected:
    void writeFile(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path = dir.filePath("settings.ini");
    CINIConfig config{path};
};

TEST_F(INIConfigTest, GetBoolReadsWordsAndNumbers)
{
    writeFile("[s]\na=YES\nb=True\nc=2\nd=-1\ne=no\nf=false\ng=0\nh=abc\ni=\n");
    for (const char* key : {"a", "b", "c", "d"})
        EXPECT_TRUE(config.GetBool("s", key, false)) << key;
    for (const char* key : {"e", "f", "g", "h"})
        EXPECT_FALSE(config.GetBool("s", key, true)) << key;
    EXPECT_TRUE(config.GetBool("s", "i", true)) << "empty value gives the default";
    EXPECT_TRUE(config.GetBool("s", "missing", true));
    EXPECT_FALSE(config.GetBool("s", "missing", false));
}

TEST_F(INIConfigTest, GetUIntTakesLeadingDigitsOfTheBase)
{
    writeFile("[s]\na=12abc\nb=ff\nc=\nd=101\ne=17\nf=99999999999\n");
    EXPECT_EQ(config.GetUInt("s", "a", 7), 12u);
    EXPECT_EQ(config.GetUInt("s", "b", 7, 16), 255u);
    EXPECT_EQ(config.GetUInt("s", "c", 7), 7u) << "empty value gives the default although the key exists";
    EXPECT_EQ(config.GetUInt("s", "d", 7, 2), 5u);
    EXPECT_EQ(config.GetUInt("s", "e", 7, 8), 15u);
    EXPECT_EQ(config.GetUInt("s", "f", 7), 4294967295u);
    EXPECT_EQ(config.GetUInt("s", "missing", 7), 7u);
}

TEST(INIConfigFormat, WriteIntSpellsEachBase)
{
    struct Case {
        int value;
        int base;
        const char* text;
    };
    const Case cases[] = {{5, 2, "101"},  {0, 2, "0"},   {255, 16, "FF"},     {8, 8, "10"},
                          {-5, 10, "-5"}, {42, 7, "42"}, {-1, 16, "FFFFFFFF"}};
    for (const Case& c : cases)
        EXPECT_EQ(CINIConfig::FormatInt(c.value, c.base), QString::fromLatin1(c.text))
            << c.value << " " << c.base;
}

TEST_F(INIConfigTest, WriteBoolWritesOneForAnyTrueFlag)
{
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
    char16_t buffer[4] = {u'z', u'z', u'z', u'z'};
    EXPECT_EQ(config.GetString("s", "a", buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(config.GetString("s", "missing", buffer, 4), 0);
    EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(INIConfigTest, NullSectionOrKeyGivesDefaultAndWritesNothing)
{
    EXPECT_EQ(config.GetString(QString(), "a", "def"), QStringLiteral("def"));
    EXPECT_EQ(config.GetString("s", QString(), QString()), QStringLiteral(""));
    EXPECT_EQ(config.WriteString(QString(), "a", "v"), 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(INIConfigTest, MissingFileReadsDefaults)
{
    EXPECT_EQ(config.GetString("SERVICE", "TYPE", "REAL"), QStringLiteral("REAL"));
    CINIConfig unbound;
    EXPECT_EQ(unbound.GetString("SERVICE", "TYPE", "REAL"), QStringLiteral("REAL"));
}

TEST_F(INIConfigTest, WriteKeepsEveryOtherLineAndLeavesNoTemporaryFile)
{
    writeFile("; settings\r\n[LAUNCHER.CONFIG]\r\nRegion=Europe\r\n\r\n[OTHER]\r\nx=1\r\n");
    ASSERT_NE(config.WriteString("launcher.config", "Language", "Deutsch"), 0);
    EXPECT_EQ(
        readFile(),
        QByteArray(
            "; "
            "settings\r\n[LAUNCHER.CONFIG]\r\nRegion=Europe\r\nLanguage=Deutsch\r\n\r\n[OTHER]\r\nx=1\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.ini"});
}

TEST_F(INIConfigTest, WriteIntoUnwritableFolderFails)
{
    CINIConfig nowhere(dir.filePath("missing/folder/x.ini"));
    EXPECT_EQ(nowhere.WriteString("s", "a", "1"), 0);
}

} // namespace
