/*
 * Appends integers low byte first through qToLittleEndian, and texts as their UTF-8 bytes after a
 * 16- or 32-bit little-endian length.
 */
#include "launcher/base/LittleEndian.h"

#include <QtEndian>

void AppendU8(QByteArray& out, uint8_t v)
{
    out.append(static_cast<char>(v));
}

void AppendU16(QByteArray& out, uint16_t v)
{
    uchar b[2];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char*>(b), 2);
}

void AppendU32(QByteArray& out, uint32_t v)
{
    uchar b[4];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char*>(b), 4);
}

void AppendU64(QByteArray& out, uint64_t v)
{
    uchar b[8];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char*>(b), 8);
}

void AppendText16(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length counts UTF-8 bytes, not characters: "é" is one character but writes length 2. The
    // cast keeps only the low 16 bits.
    AppendU16(out, static_cast<uint16_t>(utf8.size()));
    out.append(utf8);
}

void AppendText32(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    AppendU32(out, static_cast<uint32_t>(utf8.size()));
    out.append(utf8);
}
