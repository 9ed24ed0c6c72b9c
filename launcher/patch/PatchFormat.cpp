/*
 * Parses a patch catalogue from a device: the header, the comment and notice, then each entry with
 * its old and new state and its segment table. Segment data is skipped, and only its position in
 * the file is recorded. Reader wraps the device and records the first failure, so that several
 * fields can be read before a single ok() check. ReadCatalogue reads each entry, calls readState
 * for each of its states and readSegments for its content, and bounds-checks every length against
 * the limits and against the old file.
 */
#include "launcher/patch/PatchFormat.h"

#include "launcher/base/SafePath.h"

#include <QIODevice>
#include <QtEndian>

namespace patchfmt {

namespace {

// Reads fields until the first short read; after that every read fails and ok() tells.
class Reader {
public:
    explicit Reader(QIODevice& device) : m_device(device) {}
    bool ok() const { return m_ok; }

    // After a short read the result is meaningless, and it is zero once m_ok is already false, so
    // callers must check ok() before using it.
    template <typename T> T number()
    {
        uchar bytes[sizeof(T)] = {};
        if (m_ok &&
            m_device.read(reinterpret_cast<char*>(bytes), sizeof(T)) != static_cast<qint64>(sizeof(T)))
            m_ok = false;
        return qFromLittleEndian<T>(bytes);
    }
    QByteArray bytes(uint64_t length)
    {
        // A declared length is checked against the bytes left on the device before reading, so a 4
        // GiB comment length in a 1 KiB file fails here instead of being allocated.
        if (!m_ok || length > static_cast<uint64_t>(remaining())) {
            m_ok = false;
            return {};
        }
        QByteArray data = m_device.read(static_cast<qint64>(length));
        m_ok = data.size() == static_cast<qsizetype>(length);
        return data;
    }
    bool skip(uint64_t length)
    {
        if (!m_ok || length > static_cast<uint64_t>(remaining()))
            return m_ok = false;
        return m_ok = m_device.seek(m_device.pos() + static_cast<qint64>(length));
    }
    qint64 position() const { return m_device.pos(); }
    qint64 remaining() const { return m_device.size() - m_device.pos(); }

private:
    QIODevice& m_device;
    bool m_ok = true;
};

bool readState(Reader& in, FileState& state)
{
    state.size = in.number<uint64_t>();
    state.sha256 = in.bytes(kHashLength);
    return in.ok();
}

bool readSegments(Reader& in, Entry& entry, uint16_t formatVersion)
{
    const auto count = in.number<uint32_t>();
    uint64_t total = 0;
    for (uint32_t i = 0; in.ok() && i < count; ++i) {
        Segment s;
        s.referenceOffset = in.number<uint64_t>();
        s.referenceLength = in.number<uint64_t>();
        s.newLength = in.number<uint64_t>();
        // Version 1 segments carry no coding byte and keep the default Zstd.
        if (formatVersion >= kCodingFormatVersion) {
            const auto coding = in.number<uint8_t>();
            // For example, Copy (2) in a version 2 file fails, because FormatVersionFor gives 3,
            // which is greater than 2.
            if (coding > static_cast<uint8_t>(Coding::Copy) ||
                FormatVersionFor(static_cast<Coding>(coding)) > formatVersion)
                return false;
            s.coding = static_cast<Coding>(coding);
        }
        s.dataLength = in.number<uint64_t>();
        // This is taken after the data-length field and before the skip, so it points at the first
        // data byte.
        s.dataOffset = static_cast<uint64_t>(in.position());
        const bool copy = s.coding == Coding::Copy;
        if (copy && (entry.operation != Operation::DeltaFile || s.dataLength != 0 ||
                     s.referenceLength != s.newLength))
            return false;
        // The offset is compared before it is subtracted, so `oldState.size - referenceOffset`
        // cannot wrap. For example, with an old size of 100, offset 90 and length 20, 20 > 10
        // fails.
        if (!in.ok() || s.newLength > kMaxSegmentLength || s.referenceLength > kMaxReferenceLength ||
            (entry.operation != Operation::DeltaFile && s.referenceLength != 0) ||
            s.referenceOffset > entry.oldState.size ||
            s.referenceLength > entry.oldState.size - s.referenceOffset || !in.skip(s.dataLength))
            return false;
        // Each newLength is at most 2^26 and there are at most 2^32 segments, so total stays below
        // 2^58 and cannot overflow.
        total += s.newLength;
        entry.segments.push_back(s);
    }
    return in.ok() && total == entry.newState.size;
}

} // namespace

uint16_t FormatVersionFor(Coding coding)
{
    switch (coding) {
    case Coding::Zstd:
        return kFormatVersion;
    case Coding::ZstdX86Branches:
        return kCodingFormatVersion;
    case Coding::Copy:
        return kCopyFormatVersion;
    }
    // Out-of-enum values map above every accepted version.
    return kMaxFormatVersion + 1;
}

bool IsSafeRelativePath(const QString& path)
{
    // Patches always separate with "/": a "\" would be a different file on the two platforms.
    return !path.contains(QLatin1Char('\\')) && IsSafeRelativeText(path);
}

int ReadCatalogue(QIODevice& device, Catalogue& catalogue)
{
    // If reading fails, the catalogue keeps the entries parsed before the failure.
    catalogue = Catalogue();
    Reader in(device);
    // A device shorter than two bytes also yields READ_BAD_MAGIC.
    if (in.number<uint16_t>() != kMagic || !in.ok())
        return READ_BAD_MAGIC;
    catalogue.formatVersion = in.number<uint16_t>();
    if (!in.ok())
        return READ_CORRUPT;
    if (catalogue.formatVersion > kMaxFormatVersion || catalogue.formatVersion == 0)
        return READ_BAD_VERSION;
    catalogue.flags = in.number<uint32_t>();
    const auto count = in.number<uint32_t>();
    in.number<uint32_t>();
    catalogue.comment = QString::fromUtf8(in.bytes(in.number<uint32_t>()));
    catalogue.notice = QString::fromUtf8(in.bytes(in.number<uint32_t>()));
    bool unsafe = false;
    for (uint32_t i = 0; in.ok() && i < count; ++i) {
        Entry entry;
        const auto op = in.number<uint8_t>();
        in.number<uint8_t>();
        entry.path = QString::fromUtf8(in.bytes(in.number<uint16_t>()));
        // A single ok() check covers the operation byte, the path length and the path.
        if (!in.ok() || op < 1 || op > 6)
            return READ_CORRUPT;
        entry.operation = static_cast<Operation>(op);
        // An unsafe path does not stop parsing, so a structural error later in the file still
        // takes precedence.
        unsafe = unsafe || !IsSafeRelativePath(entry.path);
        if (entry.hasOldState() && !readState(in, entry.oldState))
            return READ_CORRUPT;
        if (entry.hasContent()) {
            if (!readState(in, entry.newState) || !readSegments(in, entry, catalogue.formatVersion))
                return READ_CORRUPT;
            catalogue.contentBytes += entry.newState.size;
        }
        catalogue.entries.push_back(std::move(entry));
    }
    if (!in.ok())
        return READ_CORRUPT;
    // READ_UNSAFE_PATH is returned only when the whole structure has read cleanly.
    return unsafe ? READ_UNSAFE_PATH : READ_OK;
}

} // namespace patchfmt
