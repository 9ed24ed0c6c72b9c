/*
 * Maps a file read-only and hands out pointers into the mapping. open maps it whole with a
 * sequential-read hint; load reads a range's pages in before use and release lets them go, both
 * through advise, which widens the range to page boundaries.
 */
#include "launcher/patch/MappedFile.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::~MappedFile()
{
    if (m_map != nullptr)
        ::munmap(m_map, m_size);
}

bool MappedFile::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    // mmap rejects a zero length, so an empty file leaves m_map null and range gives nullptr.
    void* map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
    if (map != nullptr)
        ::madvise(map, size, MADV_SEQUENTIAL);
    m_map = static_cast<char*>(map);
    m_size = size;
    return true;
}

const char* MappedFile::range(uint64_t offset, uint64_t length) const
{
    // Subtracting instead of adding cannot overflow: offset 10 in a 100-byte file allows at most
    // 90 bytes.
    if (length == 0 || m_map == nullptr || offset > m_size || length > m_size - offset)
        return nullptr;
    return m_map + offset;
}

bool MappedFile::advise(uint64_t offset, uint64_t length, int advice) const
{
    if (m_map == nullptr || length == 0 || offset >= m_size)
        return true;
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start: offset 5000 with 4096-byte pages starts at 4096.
    const uint64_t first = offset / page * page;
    const uint64_t end = std::min(m_size, offset + length);
    return ::madvise(m_map + first, end - first, advice) == 0;
}

void MappedFile::load(uint64_t offset, uint64_t length) const
{
    if (advise(offset, length, MADV_POPULATE_READ))
        return;
    // A kernel without it: the pages are touched one by one.
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // volatile keeps the compiler from dropping the reads that fault each page in.
    volatile char sink = 0;
    for (uint64_t at = offset / page * page; at < std::min(m_size, offset + length); at += page)
        sink = sink + m_map[at];
}

void MappedFile::release(uint64_t offset, uint64_t length) const
{
    advise(offset, length, MADV_DONTNEED);
}
