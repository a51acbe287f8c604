#pragma once
// printf-style formatting of localized texts with the platform's specifiers:
//   %@ and %s   a text             %d %i %ld %lld %u %lu %llu   an integer
//   %f %.2f %g  a number           %%                           a percent sign
//   %1$@ %2$d   the argument at that position (counted from 1)
// A flag/width part (such as %05d or %-8@) is honoured for numbers and texts. A specifier whose
// argument is missing or of another kind writes the argument as it is (or nothing when missing);
// an unknown specifier is copied unchanged.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tvx::platform {

using FormatArgument = std::variant<std::string, long long, double>;

std::string formatString(std::string_view format, const std::vector<FormatArgument>& arguments);

}  // namespace tvx::platform
