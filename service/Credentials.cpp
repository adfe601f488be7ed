/*
 * Reads the first line of the credentials file and splits it at its first colon, leaving the
 * caller's credentials untouched on failure.
 */
#include "service/Credentials.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vellicor::service {

bool ReadCredentials(const std::filesystem::path& file, Credentials& credentials,
                     std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error =
            "the credentials file " + file.string() + " cannot be read: " + std::strerror(errno);
        return false;
    }
    std::string line;
    std::getline(in, line);
    // Binary mode keeps the CR of a CRLF file, which would otherwise become part of the password.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    const std::size_t colon = line.find(':');
    // An empty user is refused, an empty password accepted. Later colons belong to the password:
    // "a:b:c" gives user "a" and password "b:c".
    if (colon == std::string::npos || colon == 0) {
        error = "the credentials file " + file.string() + " must hold one line \"user:password\"";
        return false;
    }
    credentials.user = line.substr(0, colon);
    credentials.password = line.substr(colon + 1);
    return true;
}

}  // namespace vellicor::service
