// Files for tests: a directory of their own that goes away with the test, and whole files written at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvaren::test {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh directory for one test's files, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

}  // namespace halvaren::test
