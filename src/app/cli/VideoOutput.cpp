#include "app/cli/VideoOutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <system_error>

namespace sonimage::app::cli {
namespace fs = std::filesystem;

fs::path VideoOutputPath(const fs::path& Out, const fs::path& DefaultMp4)
{
    if (Out.empty())
        return DefaultMp4;
    std::error_code ec;
    return fs::is_directory(Out, ec) ? Out / DefaultMp4.filename() : Out;
}

std::optional<std::string> VideoOutputProblem(const fs::path& Mp4, const std::vector<fs::path>& Inputs)
{
    std::error_code ec;
    const fs::path folder = Mp4.has_parent_path() ? Mp4.parent_path() : fs::path(".");
    const std::string cannot = "cannot write '" + Mp4.string() + "': ";
    if (!fs::exists(folder, ec))
        return cannot + "the folder '" + folder.string() + "' does not exist";
    if (!fs::is_directory(folder, ec))
        return cannot + "'" + folder.string() + "' is not a folder";
    if (fs::is_directory(Mp4, ec))
        return cannot + "a folder has that name";
    for (const fs::path& input : Inputs)
        if (fs::equivalent(input, Mp4, ec))
            return cannot + "it is an input, which the video would replace";
    // The job creates its partial MP4 beside the target and renames it over the target: a
    // file made and removed here asks the folder exactly that, whoever runs the program.
    QTemporaryFile probe(QDir(QFile::decodeName(QByteArray::fromStdString(folder.native())))
                             .filePath(".sonimage-write-check-XXXXXX"));
    if (!probe.open())
        return cannot + "the folder '" + folder.string() + "' does not take new files (" +
               probe.errorString().toStdString() + ")";
    return std::nullopt;
}

} // namespace sonimage::app::cli
