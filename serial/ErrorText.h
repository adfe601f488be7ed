#pragma once
// The C library's English text for an errno value, whatever the user's locale, as the port's
// error box shows it.

#include <string>

namespace serial {

std::u16string SystemErrorText(int errorNumber);

}  // namespace serial
