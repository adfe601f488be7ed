#pragma once
// The broker's user name and password, from a file of one line "user:password", so they are
// never on a command line. Neither is ever printed.

#include <filesystem>
#include <string>

namespace vellicor::service {

struct Credentials {
    std::string user;
    std::string password;
};

// False, with the reason (which never holds the file's contents), when the file cannot be read
// or is not "user:password".
bool ReadCredentials(const std::filesystem::path& file, Credentials& credentials,
                     std::string& error);

}  // namespace vellicor::service
