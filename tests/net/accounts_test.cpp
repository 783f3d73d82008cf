// Accounts: a name claimed by its first join, the right password verified and a wrong one refused, also
// after the store is read again; the file holds no password in clear and is private; a broken or
// readable file refused.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "net/accounts.hpp"
#include "temp_folder.hpp"

using namespace net;
namespace fs = std::filesystem;

TEST(NetAccounts, ANameIsClaimedOnceAndThenNeedsItsPassword) {
    temp_folder dir;
    const fs::path file = accounts_path(dir.path / "world.zib");
    const std::string ada_password = "correct horse battery staple";
    const std::string grace_password = "Grace's very own 12345";
    {
        account_store store(file);
        EXPECT_EQ(store.join("Ada", ada_password), account_store::outcome::claimed);
        EXPECT_EQ(store.join("Ada", ada_password), account_store::outcome::verified);
        EXPECT_EQ(store.join("Ada", "correct horse battery stapl"), account_store::outcome::wrong_password);
        EXPECT_EQ(store.join("Grace Hopper", grace_password), account_store::outcome::claimed);
        // Another name's password is no key to this one.
        EXPECT_EQ(store.join("Grace Hopper", ada_password), account_store::outcome::wrong_password);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.find(ada_password), std::string::npos);
    EXPECT_EQ(bytes.find(grace_password), std::string::npos);
    EXPECT_EQ(bytes.find("horse"), std::string::npos);
    EXPECT_NE(bytes.find("Ada\t$argon2id$"), std::string::npos) << bytes;

    account_store again(file);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(again.join("Ada", "wrong"), account_store::outcome::wrong_password);
    EXPECT_EQ(again.join("Grace Hopper", grace_password), account_store::outcome::verified);
}

TEST(NetAccounts, ABrokenOrReadableStoreIsRefused) {
    temp_folder dir;
    const fs::path file = dir.path / "accounts";
    account_store(file).join("Ada", "secret");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_THROW(account_store{file}, file_error);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    {
        std::ofstream out(file, std::ios::app);
        out << "Bob\tpassword-in-clear\n";
    }
    try {
        account_store{file};
        ADD_FAILURE() << "a line without a hash was taken";
    } catch (const file_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 2 of"), std::string::npos) << e.what();
    }
}
