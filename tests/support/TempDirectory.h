// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vellicor::test_support {

class TempDirectory {
  public:
    // The directory is named `prefix` and six random characters.
    explicit TempDirectory(const std::string& prefix = "vellicor") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / prefix).string() + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace vellicor::test_support
