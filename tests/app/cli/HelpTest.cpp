// Help on the command line: every subcommand answers --help and -h with its whole usage, the
// top-level help lists every subcommand and option, and the README's command-line section
// names the same options as the help.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace sonimage::app {
namespace {

using namespace sonimage::test;

const std::vector<std::string> kSubcommands = {"demo", "encode",       "album",  "title-image",
                                               "tags", "set-mp4-tags", "resize", "gallery"};

std::set<std::string> OptionsIn(const std::string& Text)
{
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(Text.begin(), Text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The options each subcommand's entry mentions, in a listing where an entry starts at a line
// "sonimage NAME" (indented by two blanks at most) and runs to the next such line.
std::map<std::string, std::set<std::string>> OptionsBySubcommand(const std::string& Listing)
{
    std::map<std::string, std::set<std::string>> result;
    std::istringstream in(Listing);
    std::string line, current;
    static const std::regex entry("^ {0,2}sonimage ([a-z][a-z0-9-]*)\\b.*");
    static const std::regex other("^ {0,2}sonimage .*");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, entry))
            current = m[1];
        else if (std::regex_match(line, other))
            current.clear(); // "sonimage [MP3]", "sonimage --version"
        if (!current.empty()) {
            auto& options = result[current];
            for (const std::string& o : OptionsIn(line))
                options.insert(o);
        }
    }
    return result;
}

TEST(Help, EverySubcommandAnswersHelpWithItsWholeUsage)
{
    const auto top = RunSonimage({"--help"});
    ASSERT_EQ(top.ExitCode, 0) << top.Errors;
    const auto listed = OptionsBySubcommand(top.Output);
    for (const std::string& name : kSubcommands) {
        ASSERT_TRUE(listed.count(name)) << name << " is missing from sonimage --help:\n" << top.Output;
        for (const char* flag : {"--help", "-h"}) {
            const auto r = RunSonimage({name, flag});
            ASSERT_EQ(r.ExitCode, 0) << name << " " << flag << ": " << r.Errors;
            EXPECT_EQ(r.Errors, "") << name << " " << flag;
            EXPECT_EQ(r.Output.rfind("Usage:\n  sonimage " + name, 0), 0u) << name << " " << flag << ":\n" << r.Output;
            // The same options as the top-level help names for it, and none left out.
            const auto own = OptionsBySubcommand(r.Output);
            ASSERT_TRUE(own.count(name)) << r.Output;
            EXPECT_EQ(own.at(name), listed.at(name)) << name;
        }
        // Help wins wherever it stands among the subcommand's arguments.
        const auto late = RunSonimage({name, "some file", "--help"});
        EXPECT_EQ(late.ExitCode, 0) << name << ": " << late.Errors;
    }
    EXPECT_TRUE(listed.at("encode").count("--fast"));
}

TEST(Help, EveryOptionTheHelpNamesIsAccepted)
{
    const auto listed = OptionsBySubcommand(RunSonimage({"--help"}).Output);
    for (const auto& [name, options] : listed) {
        for (const std::string& option : options) {
            // Without its files the subcommand stops at bad usage, after parsing its options;
            // demo takes no arguments, so one extra ends it there.
            std::vector<std::string> args{name, option};
            if (name == "demo")
                args.push_back("extra");
            const auto r = RunSonimage(args);
            EXPECT_EQ(r.Errors.find("unknown option"), std::string::npos) << name << " " << option << ": " << r.Errors;
            EXPECT_NE(r.ExitCode, 0) << name << " " << option;
        }
    }
    const auto bogus = RunSonimage({"encode", "--bogus"});
    EXPECT_EQ(bogus.ExitCode, 2);
    EXPECT_NE(bogus.Errors.find("unknown option --bogus"), std::string::npos) << bogus.Errors;
}

// A mistyped command gets a short answer that stays on the screen: the error, the command
// meant when one is close, and where the help is. Both programs answer alike.
TEST(Help, AMistypedCommandIsNamedWithTheNearestOne)
{
    const struct {
        const char* typed;
        const char* meant; // nullptr: none is close enough
    } cases[] = {
        {"encod", "encode"},  {"enocde", "encode"}, {"albun", "album"},     {"tag", "tags"},
        {"titel-image", "title-image"}, {"set", "set-mp4-tags"}, {"version", "--version"},
        {"xyzzy", nullptr},   {"e", nullptr},       {"re", nullptr},        {"encrypt", nullptr},
    };
    const auto gui = SonimageExe().parent_path() / "sonimage-gui";
    for (const auto& c : cases)
        for (const auto& program : {SonimageExe(), gui}) {
            const auto r = RunProcess({program.string(), c.typed, "song.mp3"});
            SCOPED_TRACE(program.filename().string() + " " + c.typed);
            EXPECT_EQ(r.ExitCode, 2);
            EXPECT_TRUE(r.Output.empty()) << r.Output;
            EXPECT_EQ(r.Errors.find("unknown command '" + std::string(c.typed) + "'\n"), 10u) << r.Errors;
            const size_t suggestion = r.Errors.find("Did you mean");
            if (c.meant) {
                EXPECT_NE(r.Errors.find("Did you mean '" + std::string(c.meant) + "'?\n"), std::string::npos) << r.Errors;
            } else {
                EXPECT_EQ(suggestion, std::string::npos) << r.Errors;
            }
            EXPECT_NE(r.Errors.find("Run 'sonimage --help'"), std::string::npos) << r.Errors;
            EXPECT_LE(std::count(r.Errors.begin(), r.Errors.end(), '\n'), 3) << r.Errors;
        }
}

TEST(Help, ReadmeCommandLineSectionNamesTheSameOptions)
{
    // The build tree keeps the README beside the program, as an installation does.
    const auto readme = SonimageExe().parent_path() / ".." / "share" / "sonimage" / "README.md";
    const std::string text = ReadFileBytes(readme);
    const size_t start = text.find("## Command line");
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find("\n## ", start + 1);
    const auto documented = OptionsBySubcommand(text.substr(start, end - start));
    const auto listed = OptionsBySubcommand(RunSonimage({"--help"}).Output);
    for (const auto& [name, options] : listed) {
        ASSERT_TRUE(documented.count(name)) << name << " is missing from the README";
        EXPECT_EQ(documented.at(name), options) << name;
    }
    for (const auto& [name, options] : documented)
        EXPECT_TRUE(listed.count(name)) << name << " is in the README but not in sonimage --help";
}

} // namespace
} // namespace sonimage::app
