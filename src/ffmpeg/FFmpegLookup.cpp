/*
 * Builds one candidate path per folder and stops at the first that is an executable file.
 * Candidates are recorded before they are tested, so a search that finds nothing returns with
 * Program empty and the places it tried in Searched.
 */
#include "ffmpeg/FFmpegLookup.h"

#include "base/ExecutablePath.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace sonimage::workflow {
namespace fs = std::filesystem;

const char* FFmpegFileName()
{
#ifdef Q_OS_WIN
    return "ffmpeg.exe";
#else
    return "ffmpeg";
#endif
}

fs::path ExecutableFolder()
{
    return base::CommandFilePath().parent_path();
}

FFmpegLookup FindFFmpeg()
{
    FFmpegLookup result;
    auto tryFolder = [&](const fs::path& folder) {
        std::error_code ec;
        const fs::path candidate = fs::absolute(folder, ec) / FFmpegFileName();
        // A folder that cannot be made absolute is skipped and does not appear in Searched.
        if (ec)
            return false;
        result.Searched.push_back(candidate);
        const QFileInfo info(QString::fromStdString(candidate.string()));
        if (info.isFile() && info.isExecutable()) {
            result.Program = candidate.lexically_normal();
            return true;
        }
        return false;
    };
    const fs::path executableFolder = ExecutableFolder();
    if (!executableFolder.empty() && tryFolder(executableFolder))
        return result;
#ifdef Q_OS_WIN
    constexpr char kSeparator = ';';
#else
    constexpr char kSeparator = ':';
#endif
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        // Without a further separator find gives npos, which min turns into the end of the text;
        // the last entry is still taken, and start then passes size() and ends the loop.
        const size_t end = std::min(rest.find(kSeparator, start), rest.size());
        const std::string folder = rest.substr(start, end - start);
        // An empty entry would mean the current folder; nobody means that for ffmpeg.
        if (!folder.empty() && tryFolder(folder))
            return result;
        start = end + 1;
    }
    return result;
}

} // namespace sonimage::workflow
