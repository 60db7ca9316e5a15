// A fresh directory under /tmp for a test, removed with everything in it.
#ifndef CORVANA_TEST_TEMP_DIR_H
#define CORVANA_TEST_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Makes a unique directory /tmp/<prefix>_XXXXXX with mkdtemp and removes it with all its contents
// on destruction; copying is deleted, so only one object removes each directory.
class TempDir {
  public:
    explicit TempDir(const char *prefix = "corvana")
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        // mkdtemp fills in the XXXXXX inside pattern's own buffer; when it fails, path_ stays
        // empty and ok() returns false.
        char *made = mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        // Passing an error_code keeps remove_all from throwing out of the destructor.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string at(const std::string &name) const { return path_ + "/" + name; }
    std::string file(const std::string &name) const { return at(name); }

  private:
    std::string path_;
};

#endif
