#pragma once
// Shared helpers for the suites: temporary folders, files, running programs, making media.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sonimage::test {

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return FPath; }
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);
// The names of the entries in a folder.
std::set<std::string> FileNames(const std::filesystem::path& Folder);

struct ProcessResult {
    int ExitCode = -1;   // -1 when killed by a signal
    std::string Output;  // standard output
    std::string Errors;  // standard error
};
// Runs a program with an argument list (no shell), waiting for it to end.
ProcessResult RunProcess(const std::vector<std::string>& argv);
// The sonimage executable under test.
std::filesystem::path SonimageExe();
ProcessResult RunSonimage(const std::vector<std::string>& args);

// Runs ffmpeg quietly (-nostdin -v error -y) with these arguments; throws with its errors
// when it fails.
void RunFfmpeg(std::vector<std::string> args);

// A short silent-ish MP3 (a sine tone) made by ffmpeg, without any tags.
void MakeMp3(const std::filesystem::path& file, double seconds = 1.0);

} // namespace sonimage::test
