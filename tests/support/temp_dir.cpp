/*
 * Writes files for tests and ties a directory's life to a TempDir object.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace halvaren::test {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open makes the write fail too, so one check covers both.
    if (!f) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvaren-test-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, which then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    dir_ = pattern;
}

TempDir::~TempDir() {
    // With ec, remove_all reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace halvaren::test
