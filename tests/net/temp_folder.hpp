#pragma once
// A folder of the test's own under the system's temporary folder, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <string>

struct temp_folder {
    std::filesystem::path path;

    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zib-net-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~temp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
};
