// Text the fronts write and read: numbers in their messages and labels, and
// the case of names. Case folding is ASCII only, so that a name matches the
// same way whatever the user's locale.
#ifndef CURVIX_FRONT_TEXT_H
#define CURVIX_FRONT_TEXT_H

#include <string>

namespace curvix::front {

// The precisions numbers are written at: printf's own for %g, in listings,
// help texts and frei0r's words; and ten digits for curvix-render's messages
// and labels, which repeat a value as the user wrote it.
inline constexpr int kBriefDigits = 6;
inline constexpr int kPreciseDigits = 10;

// At most `digits` significant digits and no trailing zeros, as printf's
// %.*g writes it.
std::string ShortNumber(double value, int digits);

std::string AsciiLower(const std::string &text);
std::string AsciiUpper(const std::string &text);

}  // namespace curvix::front

#endif
