#include "serial/ErrorText.h"

#include <errno.h>
#include <locale.h>
#include <string.h>

namespace serial {

std::u16string SystemErrorText(int errorNumber) {
    // The "C" locale's texts are the English ones; the locale object lives as long as the
    // process, so port threads may ask at any time.
    static const locale_t english = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const char* text =
        english != static_cast<locale_t>(0) ? strerror_l(errorNumber, english) : "Unknown error";
    std::u16string wide;
    for (const char* p = text; *p != '\0'; ++p) {
        wide.push_back(static_cast<unsigned char>(*p));
    }
    return wide;
}

bool MeansDeviceGone(int error) {
    // What a tty reports once its device has been unplugged or its far end has hung up.
    return error == EIO || error == ENXIO || error == ENODEV;
}

}  // namespace serial
