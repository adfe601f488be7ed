// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace vellicor::test_support {

// Creates a new directory under $TMPDIR (or the system's temporary folder) named `prefix`, a dot
// and six random characters. Portable to the Windows build, which has no mkdtemp:
// create_directory fails on a name that exists, so a taken name is simply drawn again.
inline std::filesystem::path CreateUniqueDirectory(const std::string& prefix) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + ".";
        for (int i = 0; i < 6; ++i) {
            name.push_back(kLetters[pick(random)]);
        }
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            return base / name;
        }
        if (error) {
            throw std::runtime_error("cannot create a directory in " + base.string() + ": " +
                                     error.message());
        }
    }
    throw std::runtime_error("no free directory name in " + base.string());
}

class TempDirectory {
  public:
    // The directory is named `prefix` and six random characters.
    explicit TempDirectory(const std::string& prefix = "vellicor") {
        path_ = CreateUniqueDirectory(prefix);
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
