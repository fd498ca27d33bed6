#pragma once
// What a system error number means, in words for a message ("no space left on the device").
#include <string>

namespace sonimage::base {

std::string SystemErrorText(int Errno);

} // namespace sonimage::base
