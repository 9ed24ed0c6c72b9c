#pragma once
// The single-byte code page that Windows uses for English, French and German text files without a
// byte-order mark.

#include <QByteArray>
#include <QString>

namespace cp1252 {
// Every byte has a character; the five bytes the code page leaves open read as the control character of
// the same number, as Windows reads them.
QString decode(QByteArrayView bytes);
// A character the code page cannot hold becomes "?".
QByteArray encode(QStringView text);
} // namespace cp1252
