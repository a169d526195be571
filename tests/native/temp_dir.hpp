#pragma once
// A private temporary directory for a test, removed with everything in it
// when the test is done.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mv::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "mv-test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `text` to the file `name` inside the directory.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }

private:
    std::filesystem::path path_;
};

}  // namespace mv::testing
