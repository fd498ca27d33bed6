/*
 * Creates, names, writes and removes the files that lie beside a target. CreateNumberedFile and
 * CreatePartialMp4 differ only in the names they propose; both hand these to CreateFirstFree,
 * which tries each with CreateExclusive until one succeeds. A successful call leaves an empty file
 * on disk that holds the name.
 */
#include "base/ScratchFiles.h"

#include "base/SystemError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace sonimage::base {
namespace fs = std::filesystem;

namespace {

std::string RandomSuffix()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    // The range is inclusive and sizeof counts the closing zero: 63 - 2 = 61, the index of the
    // last character.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string out;
    for (int i = 0; i < 6; ++i)
        out += kChars[pick(generator)];
    return out;
}

Failure CannotCreate(const fs::path& FileName, int Errno)
{
    return {FailureKind::Output, "Cannot write in " + FileName.parent_path().string() + ": " + SystemErrorText(Errno)};
}

// The first of Attempts candidate names that could be created; a name taken by another file
// moves on to the next, any other failure ends the search.
template <typename Candidate>
Expected<fs::path> CreateFirstFree(const fs::path& Wanted, int Attempts, Candidate NameAt)
{
    std::error_code ec;
    Failure why = CannotCreate(Wanted, EEXIST);
    for (int n = 0; n < Attempts; ++n) {
        const fs::path candidate = NameAt(n);
        const MaybeFailure failure = CreateExclusive(candidate);
        if (!failure)
            return candidate;
        why = *failure;
        // A candidate that exists means the name was taken; if it does not, the folder itself is
        // the likely obstacle and further names would fail too.
        if (!fs::exists(candidate, ec))
            break;
    }
    return why;
}

} // namespace

fs::path ReplaceExtension(const fs::path& FileName, const std::string& NewExtension)
{
    std::string name = FileName.filename().string();
    const size_t dot = name.rfind('.');
    // Only the last component is searched, so a dot in a folder name is never taken for an
    // extension.
    if (dot != std::string::npos)
        name.resize(dot);
    return FileName.parent_path() / (name + NewExtension);
}

MaybeFailure CreateExclusive(const fs::path& FileName)
{
    // O_EXCL makes the test and the creation one step, so two processes cannot both obtain the
    // same name.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return CannotCreate(FileName, errno);
    ::close(fd);
    return std::nullopt;
}

void RemoveIfPresent(const fs::path& FileName)
{
    // The error_code overload keeps remove from throwing, so clean-up goes on whether the file is
    // missing or cannot be removed.
    std::error_code ec;
    if (!FileName.empty())
        fs::remove(FileName, ec);
}

MaybeFailure WriteTextFile(const fs::path& FileName, const std::string& Text)
{
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out << Text;
    // Pushes the buffered text out now, so that a failed write shows in the stream state tested
    // next.
    out.flush();
    if (!out)
        return Failure{FailureKind::Output, "Cannot write " + FileName.string()};
    return std::nullopt;
}

Expected<fs::path> CreateNumberedFile(const fs::path& Wanted)
{
    const std::string name = Wanted.filename().string();
    // With no dot, rfind gives npos, which min turns into the length, so the extension is empty.
    const std::string extension = name.substr(std::min(name.rfind('.'), name.size()));
    const fs::path stem = ReplaceExtension(Wanted, "");
    return CreateFirstFree(Wanted, 100, [&](int N) {
        // For "a.txt", N = 0 tries "a.txt", N = 1 "a-2.txt" and N = 2 "a-3.txt".
        return N == 0 ? Wanted : fs::path(stem.string() + "-" + std::to_string(N + 1) + extension);
    });
}

Expected<fs::path> CreatePartialMp4(const fs::path& Target)
{
    const std::string stem = ReplaceExtension(Target.filename(), "").string();
    // The attempt number is ignored because each call draws a new suffix.
    return CreateFirstFree(Target, 100, [&](int) {
        return Target.parent_path() / (stem + ".partial-" + RandomSuffix() + ".mp4");
    });
}

} // namespace sonimage::base
