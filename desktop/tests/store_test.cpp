/*
 * Tests desktop::detail::StoreFiles, which loads JSON-object files below an application data
 * directory and gives each one a numeric id. Through that id, keys are read and set, and the
 * object is saved back. Each test makes a fresh temporary folder whose child "app.id" is the data
 * directory; that directory is left missing, so saving must create it. The cases cover a missing
 * file, two paths to one file sharing one object, files that do not parse or nest too deep, paths
 * that leave the directory, odd kinds of file, and ids never handed out.
 */
#include "store.hpp"

#include <gtest/gtest.h>

#include "odd_files.hpp"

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
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
        char base[] = "/tmp/desktop-store-XXXXXX";
        ASSERT_TRUE(mkdtemp(base));
        dir = fs::path(base) / "app.id";
    }
    // Removing the temporary parent also clears the "outside" and "missing" folders that some
    // tests make beside the data directory.
    void TearDown() override { fs::remove_all(dir.parent_path()); }

    void write(const std::string& name, const std::string& text) {
        // The data directory does not exist until a test writes into it.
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
    // A key that is absent is no error: get answers a pair whose second member is false.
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
    // A path with a leading "./" names the same file, so it must get the same id and therefore the
    // same object.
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
    // None of these is a JSON object: a cut-off object, an array, a string, and an empty file.
    for (const std::string text : {"{\"language\": \"en\",", "[1, 2]", "\"text\"", ""}) {
        write("bad.dat", text);
        desktop::detail::StoreFiles stores(dir);
        EXPECT_FALSE(stores.load("bad.dat")) << text;
        // The refused load handed out no id, so saving an id, here 1, fails and the file keeps its
        // text.
        EXPECT_FALSE(stores.save(1));
        EXPECT_EQ(read("bad.dat"), text);
    }
}

TEST_F(StoreFilesTest, ValuesNestAsDeepAsAPageMaySetThem) {
    // A key's value nested as deep as a page's argument may be loads, reads and saves again; a
    // deeper one (a file made by hand) is refused while it is parsed and never overwritten.
    const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    // Counts how many arrays are nested along each first element. For "[[]]", the loop steps once
    // (d = 1), finds an empty array and returns 2.
    const auto depth = [](const json* value) {
        std::size_t d = 0;
        for (; value->is_array(); value = &value->front(), ++d)
            if (value->empty()) return d + 1;
        return d;
    };
    for (const auto& [levels, loads] :
         std::vector<std::pair<std::size_t, bool>>{{128, true}, {129, false}, {100'000, false}}) {
        SCOPED_TRACE(levels);
        const std::string text = "{\"language\": \"en\", \"deep\": " + nested(levels) + "}";
        write("deep.dat", text);
        desktop::detail::StoreFiles stores(dir);
        const auto rid = stores.load("deep.dat");
        // A wrong outcome is reported and the remaining checks for this depth are skipped, since
        // they would read the wrong side of the result.
        if (rid.has_value() != loads) {
            ADD_FAILURE() << (loads ? "refused: " + rid.error() : "loaded");
            continue;
        }
        if (!loads) {
            EXPECT_EQ(rid.error(), "store file " + (dir / "deep.dat").string() +
                                       " does not hold a JSON object; it is left as it is");
            EXPECT_FALSE(stores.save(1));
            EXPECT_EQ(read("deep.dat"), text);
            continue;
        }
        const auto deep = stores.get(*rid, "deep");
        ASSERT_TRUE(deep && deep->second);
        EXPECT_EQ(depth(&deep->first), levels);
        // Saving after a change and then loading with a second StoreFiles shows that the nesting
        // survives a write and a fresh parse.
        ASSERT_TRUE(stores.set(*rid, "language", "zh"));
        ASSERT_TRUE(stores.save(*rid));
        desktop::detail::StoreFiles again(dir);
        const auto reloaded = again.load("deep.dat");
        ASSERT_TRUE(reloaded) << reloaded.error();
        EXPECT_EQ(again.get(*reloaded, "language")->first, "zh");
        EXPECT_EQ(depth(&again.get(*reloaded, "deep")->first), levels);
    }
}

TEST_F(StoreFilesTest, PathsStayInsideTheDataDirectory) {
    desktop::detail::StoreFiles stores(dir);
    // A parent step, an absolute path, a path that climbs out after going down, and an empty name
    // are all refused.
    for (const char* path : {"../escape.dat", "/etc/passwd", "a/../../b", ""})
        EXPECT_FALSE(stores.load(path)) << path;
    // Files below it are written and written over, up to the longest name a folder takes.
    for (const std::string& path :
         {std::string("sub/inner.dat"), std::string(248, 'n'), "sub/" + std::string(255, 'n')}) {
        SCOPED_TRACE(path);
        const auto rid = stores.load(path);
        ASSERT_TRUE(rid) << rid.error();
        // Saving twice covers both creating the file and writing over one that is already there.
        for (const char* language : {"zh", "en"}) {
            ASSERT_TRUE(stores.set(*rid, "language", language));
            const auto saved = stores.save(*rid);
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(json::parse(read(path)), (json{{"language", language}}));
        }
    }
}

TEST_F(StoreFilesTest, OnlyRegularFilesInsideTheDataDirectoryAreReadOrReplaced) {
    const fs::path outside = dir.parent_path() / "outside";
    // Each kind knows how to make itself at a path and whether it is still as made. The two added
    // below also check that the outside folder gains no inner.dat and that the missing folder is
    // never created.
    auto kinds = odd_files::kinds(outside);
    // A folder of the store that is a link out of the data directory.
    kinds.push_back({"a folder linked out",
                     [&](const fs::path& at) { fs::create_directory_symlink(outside, at); },
                     [&](const fs::path& at) {
                         return fs::is_symlink(fs::symlink_status(at)) &&
                                odd_files::read(outside / "target.dat") ==
                                    odd_files::kOutsideText &&
                                !fs::exists(outside / "inner.dat");
                     }});
    // The data directory itself a link to a folder that is not there.
    const fs::path missing = dir.parent_path() / "missing";
    kinds.push_back({"the data directory linked to nothing",
                     [&](const fs::path& at) {
                         fs::remove_all(at);
                         fs::create_directory_symlink(missing, at);
                     },
                     [&](const fs::path& at) {
                         return fs::is_symlink(fs::symlink_status(at)) && !fs::exists(missing);
                     }});
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        fs::create_directories(dir);
        const bool linked_folder = kind.name == "a folder linked out";
        const bool linked_dir = kind.name == "the data directory linked to nothing";
        const std::string name = linked_folder ? "sub/inner.dat" : "odd.dat";
        // The odd thing at the store's path: dir/sub for the linked folder, the data directory
        // for its link, else the file.
        const fs::path at = linked_folder ? dir / "sub" : linked_dir ? dir : dir / name;
        // Wraps a store call. Unreadable kinds run it with file-permission overrides dropped, so
        // root is refused too. FIFO kinds run it through unblocked, so an open that blocks fails
        // the test instead of hanging it.
        const auto run = [&](auto op) {
            std::optional<odd_files::OwnPermissions> own;
            if (kind.unreadable) own.emplace();
            return kind.fifo ? odd_files::unblocked(op, at) : op();
        };

        // Loaded while it is such a thing: refused (a data directory that is not there holds no
        // file yet: it starts empty).
        kind.make(at);
        {
            desktop::detail::StoreFiles stores(dir);
            const auto loaded = run([&] { return stores.load(name); });
            // Only the data directory linked to nothing loads, as an empty store; every other kind
            // is refused.
            ASSERT_EQ(loaded.has_value(), linked_dir);
            if (kind.name == "a symbolic link out" || linked_folder) {
                EXPECT_NE(loaded.error().find("leads out of the application data directory"),
                          std::string::npos)
                    << loaded.error();
            }
        }
        EXPECT_TRUE(kind.intact(at));
        fs::remove_all(dir);

        // Loaded while missing, saved once it has become such a thing: refused, left as it is
        // (a regular file is replaced whole).
        fs::create_directories(dir);
        desktop::detail::StoreFiles stores(dir);
        const auto rid = stores.load(name);
        ASSERT_TRUE(rid);
        ASSERT_TRUE(stores.set(*rid, "language", "zh"));
        kind.make(at);
        const auto saved = run([&] { return stores.save(*rid); });
        // Of all the kinds, only the huge regular file may be replaced by the save; every other
        // kind must stay as made.
        EXPECT_EQ(saved.has_value(), kind.replaceable) << (saved ? "" : saved.error());
        if (linked_dir && !saved) {
            EXPECT_EQ(saved.error(), "cannot save store file " + (dir / name).string() +
                                         ": the application data directory " + dir.string() +
                                         " points to a missing folder");
        }
        if (kind.replaceable) {
            EXPECT_EQ(json::parse(read(name)), (json{{"language", "zh"}}));
        } else {
            EXPECT_TRUE(kind.intact(at));
        }
        fs::remove_all(dir);
    }

    // Names that are no file's: refused before anything is opened.
    desktop::detail::StoreFiles stores(dir);
    // A bare dot, a folder name with a trailing slash, and names holding a NUL byte are all
    // refused. The data directory was removed at the end of the loop, so its still being absent
    // shows that no load created it.
    for (const std::string& name :
         std::vector<std::string>{".", "./", "sub/", std::string("\0", 1), std::string("a\0b", 3)})
        EXPECT_FALSE(stores.load(name)) << name;
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(StoreFilesTest, UnknownStoreIdFails) {
    desktop::detail::StoreFiles stores(dir);
    // Id 99 was never handed out by this StoreFiles, so get, set and save each fail.
    EXPECT_FALSE(stores.get(99, "k"));
    EXPECT_FALSE(stores.set(99, "k", 1));
    EXPECT_FALSE(stores.save(99));
}

}  // namespace
