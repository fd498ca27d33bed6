// Arbitrary console output in arbitrary block sizes through the terminal line assembler and
// both report parsers: no crash, the same lines whatever the blocks, times only in range.
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/TerminalLineAssembler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace sonimage::workflow;

namespace {

constexpr int64_t kLargestTime = 99 * 3600000LL + 59 * 60000 + 99 * 1000 + 99 * 10;

void CheckTime(int64_t t)
{
    if (t != -1 && (t < 0 || t > kLargestTime))
        __builtin_trap();
    if (t >= 0 && (FormatTimeMs(static_cast<int32_t>(t)).size() < 12 || FormatTimeHMS(static_cast<int32_t>(t)).size() < 8))
        __builtin_trap();
}

// The lines as finally shown; every delivery goes through the parsers.
std::vector<std::u16string> Shown(std::string_view bytes, const std::vector<size_t>& blockSizes)
{
    TerminalLineAssembler assembler;
    std::vector<std::u16string> shown;
    auto take = [&](const std::vector<TerminalLine>& lines) {
        for (const auto& line : lines) {
            CheckTime(ParseDuration(line.Text));
            CheckTime(ParseProgressTime(line.Text));
            if (line.StartsOnNewLine || shown.empty())
                shown.push_back(line.Text);
            else
                shown.back() = line.Text;
        }
    };
    size_t at = 0, next = 0;
    while (at < bytes.size()) {
        const size_t size = blockSizes[next++ % blockSizes.size()];
        take(assembler.FeedBlock(bytes.substr(at, size)));
        at += size;
    }
    take(assembler.Finish());
    return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2)
        return 0;
    // The first bytes choose a cycle of block sizes from 1 to 1024.
    const size_t cycle = 1 + Data[0] % 8;
    if (Size < 1 + 2 * cycle)
        return 0;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < cycle; ++i)
        sizes.push_back(1 + ((Data[1 + 2 * i] << 8 | Data[2 + 2 * i]) % 1024));
    const std::string_view bytes(reinterpret_cast<const char*>(Data) + 1 + 2 * cycle, Size - 1 - 2 * cycle);
    if (Shown(bytes, sizes) != Shown(bytes, {bytes.size() + 1}))
        __builtin_trap();
    return 0;
}
