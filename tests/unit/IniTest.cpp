/*
 * Checks IniDocument, which parses raw INI bytes into lines it can query, change and serialize.
 * Read cases run through a parameterized test that looks up one section and key and expects either
 * a value or its absence. Write cases parse, call setValue once and compare the serialized bytes.
 * Together they pin down case-insensitive names, trimming and quote removal, and which of
 * duplicate sections and keys counts. They also fix how the encoding is detected, and that a save
 * keeps every byte it did not change, in the same encoding and line endings.
 */
#include "launcher/base/IniDocument.h"

#include <gtest/gtest.h>

namespace {

// One read case: a test name, the file bytes, the section and key asked for, and the expected
// value, or nullopt when the lookup should find nothing.
struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    std::optional<QString> expected;
};

// Gives gtest the case name to print instead of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsLikeTheProfileFunctions)
{
    const ReadCase& c = GetParam();
    // parse picks the encoding from the whole input. A UTF-8 BOM, or valid UTF-8 throughout, reads
    // as UTF-8, while one invalid UTF-8 sequence anywhere makes the whole file Windows-1252. A BOM
    // after the first is ordinary text, so a header behind it is no header.
    const auto value =
        IniDocument::parse(QByteArray(c.file)).value(QString::fromUtf8(c.section), QString::fromUtf8(c.key));
    EXPECT_EQ(value, c.expected);
}

// Names match ignoring case, and blanks around names and values are trimmed. One matching pair of
// quotes around the whole value comes off. Only a line starting with a semicolon is a comment. The
// first of duplicate sections and keys counts, so b in the second [s] is not found. Lines before
// any header belong to the section named "", and a header runs to its last bracket.
const ReadCase kReadCases[] = {
    {"names_ignore_case", "[Sec]\nKey=v\n", "sEC", "kEY", QStringLiteral("v")},
    {"blanks_trimmed", "[ s ]\n \t k \t=\t a b \t\n", "s", " k ", QStringLiteral("a b")},
    {"first_equals_splits", "[s]\na=b=c\n", "s", "a", QStringLiteral("b=c")},
    {"double_quotes_removed", "[s]\na=\"x y\"\n", "s", "a", QStringLiteral("x y")},
    {"single_quotes_removed", "[s]\na='x'\n", "s", "a", QStringLiteral("x")},
    {"mismatched_quotes_kept", "[s]\na=\"x'\n", "s", "a", QStringLiteral("\"x'")},
    {"one_sided_quote_kept", "[s]\na=\"x\n", "s", "a", QStringLiteral("\"x")},
    {"inner_quote_kept", "[s]\na=\"x\"y\n", "s", "a", QStringLiteral("\"x\"y")},
    {"lone_quote_kept", "[s]\na=\"\n", "s", "a", QStringLiteral("\"")},
    {"comment_line_skipped", "[s]\n;a=1\na=2\n", "s", "a", QStringLiteral("2")},
    {"hash_is_no_comment", "[s]\n#a=1\n", "s", "#a", QStringLiteral("1")},
    {"semicolon_after_value_kept", "[s]\na=1 ;c\n", "s", "a", QStringLiteral("1 ;c")},
    {"first_duplicate_section_wins", "[s]\na=1\n[s]\na=2\nb=3\n", "s", "b", std::nullopt},
    {"first_duplicate_key_wins", "[s]\na=1\na=2\n", "s", "a", QStringLiteral("1")},
    {"keys_before_header_in_empty_section", "a=1\n[s]\nb=2\n", "", "a", QStringLiteral("1")},
    {"line_without_equals_is_no_key", "[s]\nab\n", "s", "ab", std::nullopt},
    {"empty_value_is_not_missing", "[s]\na=\n", "s", "a", QStringLiteral("")},
    {"blank_value_is_empty", "[s]\na=   \n", "s", "a", QStringLiteral("")},
    {"quoted_empty_is_empty", "[s]\na=\"\"\n", "s", "a", QStringLiteral("")},
    {"missing_key", "[s]\na=1\n", "s", "b", std::nullopt},
    {"missing_section", "[s]\na=1\n", "t", "a", std::nullopt},
    {"header_up_to_last_bracket", "[a]b]tail\nk=1\n", "a]b", "k", QStringLiteral("1")},
    {"header_without_bracket_is_no_header", "[s]\n[t\nk=1\n", "s", "k", QStringLiteral("1")},
    {"crlf_line_ends", "[s]\r\na=1\r\nb=2\r\n", "s", "a", QStringLiteral("1")},
    {"cr_line_ends", "[s]\ra=1\rb=2", "s", "b", QStringLiteral("2")},
    {"last_line_without_end", "[s]\na=last", "s", "a", QStringLiteral("last")},
    {"utf8_bom", "\xEF\xBB\xBF[s]\na=\xC3\xA9\n", "s", "a", QStringLiteral("\u00e9")},
    {"utf8_without_bom", "[s]\na=R\xC3\xA9gion\n", "s", "a", QStringLiteral("R\u00e9gion")},
    {"windows_1252_without_bom", "[s]\na=R\xE9gion \x80\x9C\n", "s", "a",
     QStringLiteral("R\u00e9gion \u20ac\u0153")},
    {"invalid_utf8_anywhere_makes_windows_1252", "[s]\na=\xC3\xA9\nb=\xC3\n", "s", "a",
     QStringLiteral("\u00c3\u00a9")},
    {"second_utf8_bom_is_text", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[]\nk=1\n", "", "k",
     QStringLiteral("1")},
    {"second_utf8_bom_keeps_header_from_matching", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\nk=1\n", "s", "k",
     std::nullopt},
};

// The generator turns each case's name into the test name, so names must stay unique and valid as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniDocument, ReadsUtf16WithBom)
{
    const QString text = QStringLiteral("[LAUNCHER.CONFIG]\r\nLanguage=Deutsch\r\n");
    // A UTF-16 little-endian BOM followed by the string's raw code units; text.size() * 2 is their
    // byte length.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(IniDocument::parse(bytes).value("launcher.config", "language"), QStringLiteral("Deutsch"));
}

// One write case: the file before, the section, key and value handed to setValue, and the exact
// bytes expected from serialize.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyItsOwnLine)
{
    const WriteCase& c = GetParam();
    IniDocument doc = IniDocument::parse(QByteArray(c.before));
    doc.setValue(c.section, c.key, QString::fromUtf8(c.value));
    EXPECT_EQ(doc.serialize(), QByteArray(c.after));
}

// A changed key is rewritten as key=value in its place, with its existing spelling. A new key
// follows the section's last non-blank line. A new section goes at the end, after the open last
// line is terminated. An equal value leaves the original bytes. An empty file gets CR LF and
// Windows-1252. A Windows-1252 file stays so, with characters it cannot hold written as question
// marks. A header behind a second BOM is not matched, so a new [s] is appended.
const WriteCase kWriteCases[] = {
    {"change_keeps_position_comments_and_spelling", "; top\r\n[S]\r\n KeyA = 1 \r\n; note\r\nB=2\r\n", "s",
     "keya", "9", "; top\r\n[S]\r\nKeyA=9\r\n; note\r\nB=2\r\n"},
    {"new_key_after_last_line_of_section", "[a]\nx=1\n\n[b]\ny=2\n", "a", "z", "3",
     "[a]\nx=1\nz=3\n\n[b]\ny=2\n"},
    {"new_key_goes_to_first_duplicate_section", "[a]\nx=1\n[a]\nx=2\n", "A", "n", "v",
     "[a]\nx=1\nn=v\n[a]\nx=2\n"},
    {"new_section_at_end", "[a]\nx=1", "b", "y", "2", "[a]\nx=1\n[b]\ny=2\n"},
    {"same_value_leaves_file_untouched", "[a]\nx = \"1\"  \n", "a", "x", "1", "[a]\nx = \"1\"  \n"},
    {"new_file_uses_crlf", "", "LAUNCHER.CONFIG", "Language", "English",
     "[LAUNCHER.CONFIG]\r\nLanguage=English\r\n"},
    {"new_file_is_windows_1252", "", "s", "Region", "R\xC3\xA9gion", "[s]\r\nRegion=R\xE9gion\r\n"},
    {"windows_1252_keeps_its_bytes_and_encoding", "[s]\r\nmsg=Wartung f\xFCr \x81\x8D\r\nb=1\r\n", "s", "b",
     "\xC3\xA4 \xE2\x82\xAC", "[s]\r\nmsg=Wartung f\xFCr \x81\x8D\r\nb=\xE4 \x80\r\n"},
    {"windows_1252_cannot_hold_it", "[s]\r\na=\xE9\r\n", "s", "b", "\xE6\x97\xA5\xF0\x9F\x98\x80x",
     "[s]\r\na=\xE9\r\nb=??x\r\n"},
    {"utf8_without_bom_stays_utf8", "[s]\na=\xC3\xA9\n", "s", "b", "\xC3\xBC",
     "[s]\na=\xC3\xA9\nb=\xC3\xBC\n"},
    {"invalid_utf8_bytes_survive_a_write", "\xEF\xBB\xBF[s]\na=\xC3\n", "s", "b", "1",
     "\xEF\xBB\xBF[s]\na=\xC3\nb=1\n"},
    {"second_bom_stays", "\xEF\xBB\xBF\xEF\xBB\xBF[s]\r\na=1\r\n", "s", "a", "2",
     "\xEF\xBB\xBF\xEF\xBB\xBF[s]\r\na=1\r\n[s]\r\na=2\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniDocument, RemoveKeyKeepsHeaderAndRemoveSectionTakesItsLines)
{
    // Both removals ignore case and act only on the first [a], so the second [a] and its w=4
    // survive. removeKey returns false when it removed nothing.
    IniDocument doc = IniDocument::parse("[a]\nx=1\ny=2\n[b]\nz=3\n[a]\nw=4\n");
    EXPECT_TRUE(doc.removeKey("A", "x"));
    EXPECT_EQ(doc.serialize(), QByteArray("[a]\ny=2\n[b]\nz=3\n[a]\nw=4\n"));
    EXPECT_TRUE(doc.removeSection("a"));
    EXPECT_EQ(doc.serialize(), QByteArray("[b]\nz=3\n[a]\nw=4\n"));
    EXPECT_FALSE(doc.removeKey("b", "missing"));
}

// Inputs a fuzzer found: a save that changes nothing keeps every byte, and a new key leaves what was
// there before it alone (but for half a UTF-16 unit at the very end, which cannot stay in front of text).
TEST(IniDocument, UntouchedBytesSurviveEveryEncoding)
{
    // danglingHalfUnit marks an input that ends in an odd byte after a UTF-16 BOM; that last byte
    // may drop once new text is appended.
    struct Case {
        QByteArray bytes;
        bool danglingHalfUnit = false;
    };
    const Case cases[] = {
        {QByteArray("\xFE\xFF\xFE\xFF\xFE\xFF\xFE"), true},
        {QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\x5B\x5D")},
        {QByteArray("\xFF\xFE\xFF\xFE[\0s\0]\0\n\0", 12)},
        {QByteArray("\xFF\xFE\x00\xD8\n\0", 6)}, // a lone surrogate
        {QByteArray("a=\x90\x9D\r\r\n\n\xFF")},
        {QByteArray("\xEF\xBB\xBF\xC0\xAF\xED\xA0\x80=x\r\n")},
    };
    for (const Case& c : cases) {
        const std::string name = c.bytes.toHex().toStdString();
        IniDocument doc = IniDocument::parse(c.bytes);
        // An untouched document must serialize to the exact input bytes, lone surrogates and
        // invalid sequences included.
        EXPECT_EQ(doc.serialize(), c.bytes) << name;
        doc.setValue(QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("v"));
        const QByteArray written = doc.serialize();
        // The new key must land after all of the old content, and parsing the output must find it
        // again.
        EXPECT_TRUE(written.startsWith(c.danglingHalfUnit ? c.bytes.chopped(1) : c.bytes)) << name;
        EXPECT_EQ(IniDocument::parse(written).value("new", "k"), QStringLiteral("v")) << name;
    }
}

TEST(IniDocument, Utf16FileIsWrittenBackAsUtf16)
{
    const QString text = QStringLiteral("[s]\r\na=1\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    IniDocument doc = IniDocument::parse(bytes);
    doc.setValue("s", "a", QStringLiteral("Fran\u00e7ais"));
    const QByteArray out = doc.serialize();
    ASSERT_TRUE(out.startsWith("\xFF\xFE"));
    EXPECT_EQ(IniDocument::parse(out).value("s", "a"), QStringLiteral("Fran\u00e7ais"));
    // Two BOM bytes plus two bytes per UTF-16 unit show that the whole file, new value included,
    // was written as UTF-16 and not converted.
    EXPECT_EQ(out.size(), 2 + 2 * QStringLiteral("[s]\r\na=Fran\u00e7ais\r\n").size());
}

} // namespace
