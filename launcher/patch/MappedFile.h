#pragma once
// A file read through a read-only mapping: ranges of it are used in place, and the pages of a range are let
// go once it has served, so that the memory held stays near what is being worked on whatever the file's
// size (the page cache keeps them, and a later use faults them back in).

#include <QString>
#include <cstdint>

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the file cannot be opened or mapped. An empty file maps to nothing and opens.
    bool open(const QString& path);
    uint64_t size() const { return m_size; }

    // length bytes from offset, or nullptr when they are not all in the file.
    const char* range(uint64_t offset, uint64_t length) const;
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(m_map); }

    // Reads a range in before it is used (in one call rather than a fault per page).
    void load(uint64_t offset, uint64_t length) const;
    // Lets go of the pages of a range that has served.
    void release(uint64_t offset, uint64_t length) const;

private:
    // madvise on the pages that hold the range; true when it took (or there was nothing to do).
    bool advise(uint64_t offset, uint64_t length, int advice) const;

    char* m_map = nullptr;
    uint64_t m_size = 0;
};
