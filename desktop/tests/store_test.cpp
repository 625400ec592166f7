#include "store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class StoreFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char base[] = "/tmp/desktop-store-XXXXXX";
        ASSERT_TRUE(mkdtemp(base));
        dir = fs::path(base) / "app.id";
    }
    void TearDown() override { fs::remove_all(dir.parent_path()); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
};

TEST_F(StoreFilesTest, MissingFileStartsEmptyAndSaveCreatesTheDirectory) {
    desktop::detail::StoreFiles stores(dir);
    auto rid = stores.load(".settings.dat");
    ASSERT_TRUE(rid);
    auto absent = stores.get(*rid, "language");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->second);
    ASSERT_TRUE(stores.set(*rid, "language", "zh"));
    ASSERT_TRUE(stores.save(*rid));
    EXPECT_EQ(json::parse(read(".settings.dat")), (json{{"language", "zh"}}));
    for (const auto& e : fs::directory_iterator(dir))  // no temporary file left behind
        EXPECT_EQ(e.path().filename(), ".settings.dat");
}

TEST_F(StoreFilesTest, OneSharedObjectPerFile) {
    write(".device.presets.dat", R"({"presets": [1, 2]})");
    desktop::detail::StoreFiles stores(dir);
    auto first = stores.load(".device.presets.dat");
    auto second = stores.load("./.device.presets.dat");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    ASSERT_TRUE(stores.set(*first, "presets", json::array()));
    EXPECT_EQ(stores.get(*second, "presets")->first, json::array());
    auto other = stores.load("other.dat");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
}

TEST_F(StoreFilesTest, FileThatDoesNotParseIsNeverOverwritten) {
    for (const std::string text : {"{\"language\": \"en\",", "[1, 2]", "\"text\"", ""}) {
        write("bad.dat", text);
        desktop::detail::StoreFiles stores(dir);
        EXPECT_FALSE(stores.load("bad.dat")) << text;
        EXPECT_FALSE(stores.save(1));
        EXPECT_EQ(read("bad.dat"), text);
    }
}

TEST_F(StoreFilesTest, PathsStayInsideTheDataDirectory) {
    desktop::detail::StoreFiles stores(dir);
    for (const char* path : {"../escape.dat", "/etc/passwd", "a/../../b", ""})
        EXPECT_FALSE(stores.load(path)) << path;
    EXPECT_TRUE(stores.load("sub/inner.dat"));
}

TEST_F(StoreFilesTest, UnknownStoreIdFails) {
    desktop::detail::StoreFiles stores(dir);
    EXPECT_FALSE(stores.get(99, "k"));
    EXPECT_FALSE(stores.set(99, "k", 1));
    EXPECT_FALSE(stores.save(99));
}

}  // namespace
