#pragma once
// Reading an ffmpeg argument list the way ffmpeg does: an option's value, every value of an
// option, where an option stands.
#include <algorithm>
#include <string>
#include <vector>

namespace sonimage::test {

// Where Option first stands; Arguments.size() when it is not there.
inline size_t OptionAt(const std::vector<std::string>& Arguments, const std::string& Option)
{
    return size_t(std::find(Arguments.begin(), Arguments.end(), Option) - Arguments.begin());
}

// Every value of Option, in order ("-i": the inputs; "-map": the streams taken).
inline std::vector<std::string> OptionValues(const std::vector<std::string>& Arguments, const std::string& Option)
{
    std::vector<std::string> values;
    for (size_t i = 0; i + 1 < Arguments.size(); ++i)
        if (Arguments[i] == Option)
            values.push_back(Arguments[++i]);
    return values;
}

// The value of Option's first appearance; "(none)" when it has none.
inline std::string OptionValue(const std::vector<std::string>& Arguments, const std::string& Option)
{
    const std::vector<std::string> values = OptionValues(Arguments, Option);
    return values.empty() ? "(none)" : values.front();
}

} // namespace sonimage::test
