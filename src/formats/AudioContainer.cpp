#include "formats/AudioContainer.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sonimage::formats {

TAudioContainer SniffAudioContainer(const std::filesystem::path& File)
{
    // Plain system calls: a stream object would cost more than the two reads.
    const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TAudioContainer::Other;
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    uint8_t head[64] = {};
    const ssize_t read = ::pread(fd, head, sizeof head, 0);
    const size_t got = read > 0 ? static_cast<size_t>(read) : 0;
    if (got >= 4 && std::memcmp(head, "fLaC", 4) == 0)
        return TAudioContainer::Flac;
    if (got >= 10 && std::memcmp(head, "ID3", 3) == 0) {
        // A tag some taggers put in front of a FLAC stream.
        uint64_t size = 10;
        for (int i = 6; i < 10; ++i)
            size += uint64_t(head[i] & 0x7F) << (7 * (9 - i));
        if (head[5] & 0x10)
            size += 10;
        char magic[4] = {};
        return ::pread(fd, magic, 4, static_cast<off_t>(size)) == 4 && std::memcmp(magic, "fLaC", 4) == 0
                   ? TAudioContainer::Flac
                   : TAudioContainer::Other;
    }
    // The first Ogg page holds the identification header of the first stream.
    if (got >= 27 && std::memcmp(head, "OggS", 4) == 0) {
        const size_t segments = head[26];
        const size_t body = 27 + segments;
        if (got >= body + 8 && std::memcmp(head + body, "OpusHead", 8) == 0)
            return TAudioContainer::OggOpus;
        if (got >= body + 7 && std::memcmp(head + body, "\x01vorbis", 7) == 0)
            return TAudioContainer::OggVorbis;
        return TAudioContainer::Other;
    }
    if (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0)
        return TAudioContainer::Mp4;
    return TAudioContainer::Other;
}

} // namespace sonimage::formats
