/*
 * Gives the suites temporary folders, whole-file reads and writes, and a way to run programs and
 * collect what they print. The functions that start sonimage or ffmpeg all go through one process
 * runner, which reports failures in its result; the ffmpeg helpers turn a non-zero exit code into
 * an exception, while the sonimage one leaves it for the test to judge.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sonimage::test {

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the six X's, so it needs a string of its own to change.
    std::string pattern = (std::filesystem::temp_directory_path() / "sonimage-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TempDir::~TempDir()
{
    // With an error code the removal does not throw on a file system error, which would end the
    // program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::set<std::string> FileNames(const std::filesystem::path& Folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Output and errors are collected apart, and the child's input is /dev/null, so it cannot wait for
// a keyboard. argv must hold at least the program's name, which is looked up on PATH.
ProcessResult RunProcess(const std::vector<std::string>& argv)
{
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe ends out of the child, apart from the copies made as 1 and 2. A
    // stray write end there would hold the pipe open and delay the end of file.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which outlive the spawn call.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or the reads below would never see the end of the
    // output.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.Errors = "cannot start " + argv[0];
        return result;
    }
    // Both pipes are watched at once: a child that fills one pipe while the parent waits on the
    // other would block forever.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Output, &result.Errors};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll skips. POLLHUP is taken as well, so that the
            // read returns 0 and the pipe gets closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The wait comes after the reading, since a child with a full pipe could not end. An exit by a
    // signal gives -1.
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path SonimageExe()
{
    const char* exe = std::getenv("SONIMAGE_EXE");
    if (!exe || !*exe)
        throw std::runtime_error("SONIMAGE_EXE is not set (run the tests through ctest)");
    return exe;
}

ProcessResult RunSonimage(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{SonimageExe().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

void RunFfmpeg(std::vector<std::string> args)
{
    // -nostdin and -y keep ffmpeg from asking questions, so an existing output file is
    // overwritten.
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    const auto r = RunProcess(args);
    if (r.ExitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + r.Errors);
}

void MakeMp3(const std::filesystem::path& file, double seconds)
{
    // The two ID3 options leave out the tags at both ends of the file, so a test starts from an
    // MP3 without ID3 metadata.
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                               "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                               "-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "0",
                               "-write_id3v1", "0", file.string()});
    if (r.ExitCode != 0)
        throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + r.Errors);
}

} // namespace sonimage::test
