// Small hostile files through the command line, each in a child process whose CPU time and
// peak memory come from the kernel (wait4): a few hundred bytes must not cost seconds and
// gigabytes, however large the picture or text they declare.
#include "support/ByteBuilders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace sonimage::test;

namespace {

// Sanitizers slow code down several times and add shadow memory: the limits widen with them
// but stay far below what the files cost before they were refused early.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 5.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSlowdown = 5.0;
#else
constexpr double kSlowdown = 1.0;
#endif
#else
constexpr double kSlowdown = 1.0;
#endif
constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kMemorySlack = kSlowdown > 1 ? 128 * kMegabyte : 0;

struct Cost {
    int ExitCode = -1;
    double CpuSeconds = 0;
    double PeakBytes = 0;
    std::string Errors;
};

// Runs sonimage with stdout and stderr in files and takes its resource use from wait4. A
// forked child starts with this process's resident pages on its count (exec keeps the peak),
// so the test process itself holds no large buffer while it waits.
Cost Measure(const TempDir& Dir, const std::vector<std::string>& Args)
{
    std::vector<std::string> argv{SonimageExe().string()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string errPath = (Dir / "stderr.txt").string();
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC), out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Cost cost;
    const pid_t pid = in >= 0 && out >= 0 && err >= 0 ? fork() : -1;
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(raw[0], raw.data());
        _exit(127);
    }
    for (int fd : {in, out, err})
        if (fd >= 0)
            close(fd);
    if (pid < 0) {
        cost.Errors = "cannot start " + argv[0];
        return cost;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    cost.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.PeakBytes = double(usage.ru_maxrss) * 1024.0;
    cost.Errors = ReadFileBytes(errPath);
    return cost;
}

std::string PngStart()
{
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           PngChunk("IHDR", Be32(1) + Be32(1) + std::string("\x08\x02\x00\x00\x00", 5));
}

// A PackBits PSD of two channels, one row of 201,326,638 pixels, whose rows hold nothing.
std::string WidePsd()
{
    return "8BPS" + Be16(1) + std::string(6, '\0') + Be16(2) + Be32(1) + Be32(201326638) + Be16(8) + Be16(1) +
           Be32(0) + Be32(0) + Be32(0) + Be16(1) + Be16(0) + Be16(0);
}

// A zTXt chunk whose length field claims 1,761,607,716 bytes, in a file of a few dozen.
std::string ClaimingPng()
{
    return PngStart() + PngChunk("zTXt", "Author" + std::string(2, '\0') + Deflate("x"), 1761607716);
}

// Many zTXt chunks that each inflate to 7 MiB: each is under a per-chunk cap, together they
// would take gigabytes.
std::string ManyTextsPng()
{
    const std::string bomb = PngChunk("zTXt", "Author" + std::string(2, '\0') + Deflate(std::string(7 << 20, 'a')));
    std::string png = PngStart();
    for (int i = 0; i < 64; ++i)
        png += bomb;
    return png + PngChunk("IDAT", Deflate(std::string(4, '\0'))) + PngChunk("IEND", "");
}

// A grey baseline JPEG header declaring 15000 x 15000, its scan header, then nothing more
// (or only the end-of-image marker).
std::string HugeJpegHeader(bool WithEnd)
{
    std::string j = "\xFF\xD8";
    j += "\xFF\xDB" + Be16(67) + std::string(1, '\0') + std::string(64, '\x01');
    j += "\xFF\xC0" + Be16(11) + "\x08" + Be16(15000) + Be16(15000) + "\x01\x01\x11" + std::string(1, '\0');
    for (const char* table : {"\x00", "\x10"})
        j += "\xFF\xC4" + Be16(20) + std::string(table, 1) + "\x01" + std::string(15, '\0') + std::string(1, '\0');
    j += "\xFF\xDA" + Be16(8) + "\x01\x01" + std::string(2, '\0') + "\x3F" + std::string(1, '\0');
    return WithEnd ? j + "\xFF\xD9" : j;
}

// An ID3v2.3 tag whose title frame is zlib data inflating to 200 MiB, declaring Declared
// bytes, in front of one MPEG frame.
std::string CompressedTitleMp3(uint32_t Declared)
{
    // Deflated a megabyte at a time: holding 200 MiB here would count in the child's peak.
    std::string packed;
    z_stream z{};
    deflateInit(&z, 1);
    const std::string zeros(1 << 20, '\0');
    char out[1 << 16];
    for (int i = 0; i < 200; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = uInt(zeros.size());
        const int flush = i == 199 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const std::string content = Be32(Declared) + packed;
    const std::string frame = "TIT2" + Be32(uint32_t(content.size())) + std::string("\x00\x80", 2) + content;
    const uint32_t size = uint32_t(frame.size());
    const std::string synchsafe{char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F),
                                char(size & 0x7F)};
    return std::string("ID3\x03\x00\x00", 6) + synchsafe + frame + std::string("\xFF\xFB\x90\x00", 4) +
           std::string(413, '\0');
}

// RLE8 BMP of 15000 x 15000 whose data end at once: legal, every pixel takes colour 0.
std::string EmptyRleBmp()
{
    std::string palette;
    for (int i = 0; i < 256; ++i)
        palette += std::string{char(i), char(255 - i), char(i / 2), '\0'};
    const std::string info = Le32(40) + Le32(15000) + Le32(15000) + Le16(1) + Le16(8) + Le32(1) + Le32(2) +
                             Le32(2835) + Le32(2835) + Le32(256) + Le32(0);
    const std::string data = std::string("\x00\x01", 2);
    const uint32_t offset = 14 + 40 + uint32_t(palette.size());
    return "BM" + Le32(offset + uint32_t(data.size())) + Le32(0) + Le32(offset) + info + palette + data;
}

// Raw 16-bit rows declared 8,388,632 x 16 with a few bytes of them present.
std::string WideRawBmp()
{
    const std::string info = Le32(40) + Le32(8388632) + Le32(16) + Le16(1) + Le16(16) + Le32(0) + Le32(0) +
                             Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    const std::string data(64, '\x55');
    return "BM" + Le32(54 + uint32_t(data.size())) + Le32(0) + Le32(54) + info + data;
}

struct HostileCase {
    const char* Name;
    const char* FileName;
    std::string (*Make)();
    bool Tags; // read with `tags --frames`, else with `resize`
    int ExitCode;
    const char* Message; // part of the error message; empty for a success
};

void PrintTo(const HostileCase& Case, std::ostream* Out) { *Out << Case.Name; }

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, CostAtMostASecondAnd256MiB)
{
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string bytes = c.Make();
    WriteFileBytes(dir / c.FileName, bytes);
    const std::string file = (dir / c.FileName).string();
    const Cost cost = c.Tags ? Measure(dir, {"tags", file, "--frames"})
                             : Measure(dir, {"resize", file, (dir / "out.bmp").string(), "64", "64"});
    EXPECT_EQ(cost.ExitCode, c.ExitCode) << cost.Errors;
    EXPECT_NE(cost.Errors.find(c.Message), std::string::npos) << cost.Errors;
    EXPECT_LE(cost.CpuSeconds, 1.0 * kSlowdown) << bytes.size() << "-byte file";
    EXPECT_LE(cost.PeakBytes, 256 * kMegabyte + kMemorySlack) << bytes.size() << "-byte file";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(HostileCase{"WidePackBitsPsd", "wide.psd", WidePsd, false, 2, "truncated"},
                      HostileCase{"WideRawBmp", "wide.bmp", WideRawBmp, false, 2, "truncated"},
                      HostileCase{"PngChunkClaimingGigabytes", "claim.png", ClaimingPng, false, 2, "truncated"},
                      HostileCase{"PngOfManyTextBombs", "texts.png", ManyTextsPng, false, 0, ""},
                      HostileCase{"JpegHeaderOnly", "huge.jpg", [] { return HugeJpegHeader(false); }, false, 2,
                                  "truncated"},
                      HostileCase{"JpegHeaderAndEnd", "huge-end.jpg", [] { return HugeJpegHeader(true); }, false, 2,
                                  "truncated"},
                      HostileCase{"Id3v2BombDeclaringItsSize", "bomb.mp3",
                                  [] { return CompressedTitleMp3(200u << 20); }, true, 0, ""},
                      HostileCase{"Id3v2BombDeclaring16Bytes", "small-claim.mp3",
                                  [] { return CompressedTitleMp3(16); }, true, 0, ""}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.Name); });

// Legal run-length compression loads: the cost is the picture itself (15000 x 15000 x 4
// bytes) and one pass over it, nothing per declared pixel on top.
TEST(HostileFilesLegal, EmptyRleBmpCostsItsPictureAndLoads)
{
    TempDir dir;
    WriteFileBytes(dir / "empty.bmp", EmptyRleBmp());
    // Faulting in 900 MB is kernel time that depends on how fragmented memory is at the
    // moment (huge pages may need compaction first): the best of three runs counts.
    Cost cost;
    for (int attempt = 0; attempt < 3; ++attempt) {
        cost = Measure(dir, {"resize", (dir / "empty.bmp").string(), (dir / "out.bmp").string(), "64", "64"});
        if (cost.ExitCode != 0 || cost.CpuSeconds <= 2.0 * kSlowdown)
            break;
    }
    ASSERT_EQ(cost.ExitCode, 0) << cost.Errors;
    const double picture = 15000.0 * 15000.0 * 4;
    EXPECT_LE(cost.CpuSeconds, 2.0 * kSlowdown);
    EXPECT_LE(cost.PeakBytes, picture * 1.05 + 64 * kMegabyte + kMemorySlack);
    // Every pixel is palette colour 0: blue 0, green 255, red 0.
    const std::string out = ReadFileBytes(dir / "out.bmp");
    ASSERT_EQ(out.size(), 54u + 64 * 64 * 4);
    for (size_t i = 54; i < out.size(); i += 4)
        ASSERT_EQ(out.substr(i, 4), std::string("\x00\xFF\x00\xFF", 4)) << "byte " << i;
}

// The compressed frame that would inflate past the ceiling stays as it was; the tag loads.
TEST(HostileFilesLegal, Id3v2BombLeavesItsFrameCompressed)
{
    TempDir dir;
    WriteFileBytes(dir / "bomb.mp3", CompressedTitleMp3(200u << 20));
    const auto r = RunSonimage({"tags", (dir / "bomb.mp3").string(), "--frames"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\"result\": 0"), std::string::npos) << r.Output.substr(0, 200);
    EXPECT_NE(r.Output.find("\"flags\": 128"), std::string::npos) << r.Output.substr(0, 200);
    EXPECT_LT(r.Output.size(), size_t(4) << 20); // the frame's compressed bytes, not 200 MiB of text
}

// FLAC metadata that claims what it does not hold, read by `tags` through TagLib: the texts
// that are there are reported, the rest is dropped, at the cost of the file.
std::string FlacBlock(int Type, const std::string& Body, bool Last)
{
    const uint32_t n = uint32_t(Body.size());
    return std::string{char((Last ? 0x80 : 0) | Type), char(n >> 16), char(n >> 8), char(n)} + Body;
}

std::string FlacWith(const std::string& Blocks)
{
    // 44.1 kHz stereo 16-bit, no samples: a STREAMINFO that TagLib accepts.
    const std::string streamInfo = std::string("\x10\x00\x10\x00\x00\x00\x00\x00\x00\x00\x0A\xC4\x42\xF0", 14) +
                                   std::string(20, '\0');
    return "fLaC" + FlacBlock(0, streamInfo, false) + Blocks;
}

TEST(HostileFilesXiph, ClaimsInAFlacCostAtMostASecondAnd256MiB)
{
    const std::string title = Le32(10) + "TITLE=kept";
    const struct {
        const char* Name;
        std::string Bytes;
        bool TitleKept;
    } cases[] = {
        {"comment count of four thousand million",
         FlacWith(FlacBlock(4, Le32(1) + "v" + Le32(0xFFFFFFF0u) + title, true)), false},
        {"comment field declaring three gigabytes",
         FlacWith(FlacBlock(4, Le32(1) + "v" + Le32(2) + title + Le32(0xC0000000u) + "COMMENT=x", true)), true},
        {"vendor declaring gigabytes", FlacWith(FlacBlock(4, Le32(0xFFFFFF00u) + "v" + Le32(1) + title, true)), false},
        {"picture declaring two gigabytes of data",
         FlacWith(FlacBlock(4, Le32(1) + "v" + Le32(1) + title, false) +
                  FlacBlock(6, Be32(3) + Be32(9) + "image/png" + Be32(0) + Be32(1) + Be32(1) + Be32(32) + Be32(0) +
                                   Be32(0x7FFFFFF0u) + "\x89PNG",
                            true)),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        WriteFileBytes(dir / "song.flac", c.Bytes);
        const Cost cost = Measure(dir, {"tags", (dir / "song.flac").string()});
        EXPECT_EQ(cost.ExitCode, 0) << cost.Errors;
        EXPECT_LE(cost.CpuSeconds, 1.0 * kSlowdown);
        EXPECT_LE(cost.PeakBytes, 256 * kMegabyte + kMemorySlack);
        if (c.TitleKept) {
            const auto r = RunSonimage({"tags", (dir / "song.flac").string()});
            EXPECT_NE(r.Output.find("source:  vorbis\ntitle:   kept\n"), std::string::npos) << r.Output;
        }
    }
}

} // namespace
