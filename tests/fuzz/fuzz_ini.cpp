// The INI document: any bytes parse; a UTF-8 file saves back byte for byte; one write or key removal changes
// at most one line of the saved bytes, and the written value reads back.

#include "FuzzCheck.h"
#include "launcher/base/IniDocument.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>

namespace {

// A name or value the fuzzer picks from a byte: letters and digits only, so that it needs no quoting.
QString Word(std::uint8_t seed)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString word;
    for (int i = 0; i <= seed % 4; ++i)
        word += QLatin1Char(letters[(seed * 7 + i * 13) % (sizeof letters - 1)]);
    return word;
}

// The lines of a text as the document reads them: CR LF, a lone CR and a lone LF each end one.
QList<QByteArray> Lines(const QByteArray& text)
{
    QByteArray unified = text;
    unified.replace("\r\n", "\n");
    unified.replace('\r', '\n');
    return unified.split('\n');
}

// Every line of before but at most one is still in after, as often as before.
bool AtMostOneLineChanged(const QByteArray& before, const QByteArray& after)
{
    QList<QByteArray> old = Lines(before);
    QList<QByteArray> now = Lines(after);
    std::sort(old.begin(), old.end());
    std::sort(now.begin(), now.end());
    QList<QByteArray> missing;
    std::set_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(missing));
    return missing.size() <= 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t operation = data[0], sectionSeed = data[1], keySeed = data[2], valueSeed = data[3];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 4), static_cast<qsizetype>(size - 4));
    IniDocument document = IniDocument::parse(bytes);
    const QByteArray saved = document.serialize();
    const bool plainUtf8 = !bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE") &&
                           !bytes.startsWith("\xFE\xFF") && QString::fromUtf8(bytes).toUtf8() == bytes;
    if (plainUtf8)
        FUZZ_CHECK(saved == bytes);

    const QString section = Word(sectionSeed), key = Word(keySeed), value = Word(valueSeed);
    switch (operation % 3) {
    case 0:
        document.setValue(section, key, value);
        FUZZ_CHECK(document.value(section, key) == value);
        FUZZ_CHECK(IniDocument::parse(document.serialize()).value(section, key) == value);
        break;
    case 1:
        document.removeKey(section, key);
        break;
    default:
        document.removeSection(section);
        break;
    }
    if (plainUtf8 && operation % 3 != 2)
        FUZZ_CHECK(AtMostOneLineChanged(saved, document.serialize()));
    return 0;
}
