#pragma once
// A folder of its own for each test of the menu's files, under /tmp and removed after it, and the whole
// text of a file in it; and a menu's places in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "menu/menu_model.hpp"

class scratch_folder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zib-menu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder;
};

class menu_folder : public scratch_folder {
protected:
    void SetUp() override {
        scratch_folder::SetUp();
        places = {folder / "data" / "worlds", folder / "data" / "known_servers",
                  folder / "config" / "settings.ini"};
    }

    menu::menu_places places;
};
