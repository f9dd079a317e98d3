// A rename that never replaces what holds the new name, by each of its
// ways: the ways a file system without the no-replace rename (or without
// hard links) takes run here on the test's own file system.

#include "platform/rtl/rename_no_replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing one fails the comparison
// with "neu".
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with a single file holding "neu" at From() and nothing at To(); the parameter
// picks the way.
class RenameNoReplaceTest : public ::testing::TestWithParam<rtl::RenameWay> {
protected:
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // test renames it.
    RenameNoReplaceTest() { std::ofstream(From(), std::ios::binary) << "neu"; }
    fs::path From() const { return dir_.path() / "Kunden.jn~"; }
    fs::path To() const { return dir_.path() / "Kunden.jnl"; }
    // The result is the error number itself, 0 for success; the tests don't look at errno.
    int Rename() const {
        return rtl::RenameNoReplace(AT_FDCWD, From().string(), AT_FDCWD, To().string(), GetParam());
    }
    // Counts links as entries of their own, so a leftover under any name shows.
    int Entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++n;
        return n;
    }

    testsupport::TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Ways, RenameNoReplaceTest,
                         ::testing::Values(rtl::RenameWay::kRename, rtl::RenameWay::kLink,
                                           rtl::RenameWay::kPlaceholder),
                         [](const auto& info) {
                             switch (info.param) {
                                 case rtl::RenameWay::kRename:
                                     return std::string("Rename");
                                 case rtl::RenameWay::kLink:
                                     return std::string("LinkThenUnlink");
                                 case rtl::RenameWay::kPlaceholder:
                                     return std::string("Placeholder");
                             }
                             return std::string();
                         });

}  // namespace

TEST_P(RenameNoReplaceTest, AFreeNameTakesTheFileAndTheOldNameGoes) {
    ASSERT_EQ(Rename(), 0);
    EXPECT_EQ(Bytes(To()), "neu");
    EXPECT_FALSE(fs::exists(From()));
    // Two entries here would mean the file still has its old name beside the new one.
    EXPECT_EQ(Entries(), 1);
}

TEST_P(RenameNoReplaceTest, WhatHoldsTheNameStaysAsItWas) {
    const fs::path other = dir_.path() / "fremd.dat";
    std::ofstream(other, std::ios::binary) << "fremd";
    struct Case {
        const char* what;
        void (*make)(const fs::path& at, const fs::path& other);
    };
    const Case cases[] = {
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "alt"; }},
        {"a link",
         [](const fs::path& at, const fs::path& other) { fs::create_symlink(other, at); }},
        {"a dangling link",
         [](const fs::path& at, const fs::path& other) {
             // The target "fremd.datx" does not exist. A check that follows links would take the
             // name as free, though the link holds it.
             fs::create_symlink(other.string() + "x", at);
         }},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(To(), other);
        // symlink_status looks at the link itself; status would report the type of its target.
        const auto before = fs::symlink_status(To()).type();
        EXPECT_EQ(Rename(), EEXIST);
        EXPECT_EQ(fs::symlink_status(To()).type(), before);
        if (before == fs::file_type::regular) EXPECT_EQ(Bytes(To()), "alt");
        EXPECT_EQ(Bytes(From()), "neu");
        EXPECT_EQ(Bytes(other), "fremd");
        // The source, fremd.dat and whatever holds the name: a refused rename adds and removes
        // nothing.
        EXPECT_EQ(Entries(), 3);
        // Frees the name for the next case; for a link this removes the link, not fremd.dat.
        fs::remove(To());
    }
}

TEST_P(RenameNoReplaceTest, AMissingFileLeavesNothingAtTheName) {
    fs::remove(From());
    EXPECT_EQ(Rename(), ENOENT);
    // Asked through symlink_status so that a dangling link would count as something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(To())));
    EXPECT_EQ(Entries(), 0);
}
