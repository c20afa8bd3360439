/*
 * Exercises DemoOutput against real folders under the system's temporary directory. The first
 * tests prepare a folder, call open(), claim names and compare what is left on disk with the
 * refusal and clean-up rules. The rest start from a finished run: SetUp() opens a folder, records
 * two scenes, draws two PNGs and writes the index, and each test then questions that page through
 * checkIndexPage() or askIndexPage(). Each fixture object makes its own randomly named base and
 * removes it in TearDown(), so tests share no files.
 */
#include "demo/DemoOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "demo/DemoIndexCheck.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"

namespace qordemo {
namespace {

namespace fs = std::filesystem;
using qor::platform::JsonValue;
using qor::platform::ui::Color;
using qor::platform::ui::Rect;
using qor::platform::ui::View;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every path under `root`, relative to it, folders included.
std::set<std::string> contents(const fs::path& root) {
    std::set<std::string> names;
    // The iterator throws when root is missing or is a plain file. It lists a directory link
    // without descending into it.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.insert(fs::relative(entry.path(), root).string());
    }
    return names;
}

class DemoOutputTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(base); }

    // folder is built from base, so base must stay declared first. Neither is created here: open()
    // meets a missing folder unless the test makes one.
    const fs::path base =
        fs::temp_directory_path() / ("qor-demo-output-test-" + qor::platform::Uuid::random().lowerString());
    const fs::path folder = base / "out";
};

// What open() does with the folder it is given: what was there before, whether it is refused, what is left.
struct FolderCase {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& base)> before;
    bool refused;
    // Relative to the folder, and compared only if a directory stands there afterwards, so the
    // plain-file case leaves it empty.
    std::set<std::string> leftInFolder;
    // Relative to base, with the folder and everything below it included, so it also covers files
    // outside the folder that must survive.
    std::set<std::string> leftBeside;
};

TEST_F(DemoOutputTest, EmptiesOnlyAFolderHoldingWhatAnEarlierRunListedAndRefusesAnyOther) {
    const std::string marker = DemoOutput::kMarkerName;
    // Imitates an earlier run's marker: a header line, then one name a line. Names go in
    // unchecked, so a case can list ones that claim() would refuse.
    const auto earlierRun = [marker](const fs::path& out, const std::vector<std::string>& listed) {
        std::string text = "# header\n";
        for (const auto& name : listed) text += name + "\n";
        writeFile(out / marker, text);
    };
    const std::vector<FolderCase> cases{
        {"missing: made", [](const fs::path&, const fs::path&) {}, false, {marker}, {"out", "out/" + marker}},
        {"empty: used",
         [](const fs::path& out, const fs::path&) { fs::create_directories(out); },
         false,
         {marker},
         {"out", "out/" + marker}},
        {"an earlier run's pictures, page and caches: removed",
         [&](const fs::path& out, const fs::path&) {
             // gone.png is listed but never written: a listed name without a file is no reason to
             // refuse. caches is listed alone and stands for everything below it.
             earlierRun(out, {"a.png", "index.html", "caches", "gone.png"});
             writeFile(out / "a.png", "png");
             writeFile(out / "index.html", "<html>");
             writeFile(out / "caches" / "v" / "1.mp4", "mp4");
         },
         false,
         {marker},
         {"out", "out/" + marker}},
        {"files and no list of an earlier run: refused, kept",
         [](const fs::path& out, const fs::path&) {
             writeFile(out / "a.png", "png");
             writeFile(out / "notes.txt", "mine");
         },
         true,
         {"a.png", "notes.txt"},
         {"out", "out/a.png", "out/notes.txt"}},
        {"an earlier run's files and one of the user's: refused, all kept",
         [&](const fs::path& out, const fs::path&) {
             earlierRun(out, {"a.png"});
             writeFile(out / "a.png", "png");
             // The spelling is one claim() accepts, so being absent from the marker is the only
             // ground for refusing this file.
             writeFile(out / "mine.png", "mine");
         },
         true,
         {marker, "a.png", "mine.png"},
         {"out", "out/" + marker, "out/a.png", "out/mine.png"}},
        {"a listed name that is not the run's own spelling: refused, kept",
         [&](const fs::path& out, const fs::path&) {
             // Being listed is not enough: Photo.PNG has capitals, and ../beside.txt leads out of
             // the folder. Acting on the second name would delete a file in base, hence beside.txt
             // in the last set.
             earlierRun(out, {"Photo.PNG", "../beside.txt"});
             writeFile(out / "Photo.PNG", "mine");
             writeFile(out.parent_path() / "beside.txt", "mine");
         },
         true,
         {marker, "Photo.PNG"},
         {"out", "out/" + marker, "out/Photo.PNG", "beside.txt"}},
        {"a listed folder that is a link: the link goes, not what it points to",
         [&](const fs::path& out, const fs::path& root) {
             earlierRun(out, {"caches"});
             writeFile(root / "elsewhere" / "keep.txt", "mine");
             // Removal that followed this link would delete keep.txt, so the case expects caches
             // to go and elsewhere to stay whole.
             fs::create_directory_symlink(root / "elsewhere", out / "caches");
         },
         false,
         {marker},
         {"out", "out/" + marker, "elsewhere", "elsewhere/keep.txt"}},
        {"a file, not a folder: refused, kept",
         [](const fs::path& out, const fs::path&) { writeFile(out, "mine"); },
         true,
         {},
         {"out"}},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one base, so each starts from an empty one; otherwise files kept by a
        // refusal would leak into the next case.
        fs::remove_all(base);
        fs::create_directories(base);
        c.before(folder, base);
        const auto opened = DemoOutput::open(folder);
        EXPECT_EQ(!opened.has_value(), c.refused) << (opened ? "" : opened.error());
        // The plain-file case leaves no directory here, and contents() would throw on it.
        if (fs::is_directory(folder)) {
            EXPECT_EQ(contents(folder), c.leftInFolder);
        }
        EXPECT_EQ(contents(base), c.leftBeside);
    }
}

TEST_F(DemoOutputTest, ARunsClaimedNamesAreListedBeforeTheyAreWrittenAndTheNextRunRemovesThem) {
    {
        // The enclosing block ends the first run, destroying its DemoOutput before the folder is
        // opened again below.
        auto output = DemoOutput::open(folder);
        ASSERT_TRUE(output.has_value());
        // Each name breaks a different rule: empty, a capital, a bad first character, a separator,
        // a space. In a..png each character is allowed by itself, yet the double dot must be
        // refused.
        for (const char* refused : {"", "A.png", ".hidden", "-x.png", "../x.png", "a/b.png", "a..png", "x y.png"}) {
            EXPECT_FALSE((*output)->claim(refused).has_value()) << refused;
        }
        const auto path = (*output)->claim("a.png");
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, fs::absolute(folder) / "a.png");
        EXPECT_FALSE((*output)->claim("a.png").has_value()) << "claimed twice";
        // Listed before anything is written: a run that stops here is still cleaned up by the next.
        std::ifstream marker(folder / DemoOutput::kMarkerName);
        // The newlines on both sides make this match a whole line, not part of a longer name.
        // Reading while the run is still open also proves that claim() has flushed the entry by
        // the time it returns.
        const std::string listed((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
        EXPECT_NE(listed.find("\na.png\n"), std::string::npos) << listed;
        writeFile(*path, "png");
        const auto caches = (*output)->claim("caches");
        ASSERT_TRUE(caches.has_value());
        writeFile(*caches / "video" / "1.mp4", "mp4");
        EXPECT_TRUE((*output)->writeIndex("run"));
    }
    // The six are the marker, a.png, index.html, caches, caches/video and caches/video/1.mp4.
    EXPECT_EQ(contents(folder).size(), 6u);
    ASSERT_TRUE(DemoOutput::open(folder).has_value());
    EXPECT_EQ(contents(folder), std::set<std::string>{DemoOutput::kMarkerName});
}

// An output folder as the demo leaves it: two scenes, the first with two snapshots of views drawn in colour.
class DemoIndexPageTest : public DemoOutputTest {
protected:
    void SetUp() override {
        auto opened = DemoOutput::open(folder);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        output = std::move(*opened);
        output->beginScene("Banners <in a row> & more");
        // The first piece has no newline, so it must be held and joined to the next: the page
        // should read "qor-demo: loading banners" as one line.
        output->record("qor-demo: loading ");
        output->record("banners\n  +0.0 s  <cache>/<key>.mp4 \"played\"\n");
        snapshot("banner-1.png", Color::rgb(0.9, 0.2, 0.2));
        snapshot("banner-2.png", Color::rgb(0.2, 0.3, 0.9));
        output->beginScene("广告 without pictures");
        output->record("  点击频率异常 & done\n");
        ASSERT_TRUE(output->writeIndex("qor-demo: a run"));
    }
    // Work still queued on the main loop runs before the base class deletes the folder.
    void TearDown() override {
        qor::platform::MainLoop::shared().drain();
        DemoOutputTest::TearDown();
    }
    // Follows the order a run must keep: claim, write, then add to the current scene. A failed
    // ASSERT leaves only this helper, not SetUp(), but still marks the test as failed.
    void snapshot(const std::string& name, const Color& colour) {
        auto screen = View::make(Rect{0, 0, 39, 84});
        screen->setBackgroundColor(colour);
        const auto path = output->claim(name);
        ASSERT_TRUE(path.has_value());
        ASSERT_TRUE(qor::platform::ui::Snapshot::writePng(*screen, path->string()));
        output->addSnapshot(name);
    }

    std::unique_ptr<DemoOutput> output;
};

TEST_F(DemoIndexPageTest, TheWebViewShowsEveryPictureThePageNamesAndThePageNamesEveryPng) {
    const auto check = checkIndexPage(folder);
    ASSERT_TRUE(check.has_value()) << check.error();
    EXPECT_EQ(check->named, (std::vector<std::string>{"banner-1.png", "banner-2.png"}));
    EXPECT_TRUE(check->notShown.empty());
    EXPECT_TRUE(check->unnamed.empty());
    EXPECT_TRUE(check->passed());
}

TEST_F(DemoIndexPageTest, TheCheckFindsAPictureNotShownAndAPngNotNamed) {
    struct Fault {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> notShown;
        std::vector<std::string> unnamed;
    };
    // Sixteen bytes hold a PNG's 8-byte signature and the first chunk's length and type, so the
    // cut falls just before the width. The other two faults separate the directions of the check:
    // a named file that is gone, and an intact file that no section names.
    const std::vector<Fault> faults{
        {"a picture cut short before its size",
         [&] { fs::resize_file(folder / "banner-1.png", 16); },
         {"banner-1.png"},
         {}},
        {"a picture gone", [&] { fs::remove(folder / "banner-2.png"); }, {"banner-2.png"}, {}},
        {"a PNG the page does not name",
         [&] { fs::copy_file(folder / "banner-1.png", folder / "stray.png"); },
         {},
         {"stray.png"}},
    };
    // The pristine copy sits beside the folder, not in it, so the check never meets its PNGs. Each
    // fault is applied to a fresh restoration of it and cannot add to the one before.
    const fs::path clean = base / "clean";
    fs::copy(folder, clean, fs::copy_options::recursive);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fs::remove_all(folder);
        fs::copy(clean, folder, fs::copy_options::recursive);
        fault.make();
        const auto check = checkIndexPage(folder);
        ASSERT_TRUE(check.has_value()) << check.error();
        EXPECT_EQ(check->notShown, fault.notShown);
        EXPECT_EQ(check->unnamed, fault.unnamed);
        EXPECT_FALSE(check->passed());
    }
}

TEST_F(DemoIndexPageTest, EachSectionHasItsSceneTitlePicturesAndPrintedLinesAsText) {
    // textContent returns text after HTML parsing, so it equals the recorded text only if the page
    // escaped it: a raw <cache> would become an element and vanish. getAttribute gives src as
    // written, where the src property would give a resolved address.
    const auto sections = askIndexPage(
        folder,
        "JSON.stringify(Array.from(document.querySelectorAll('section'), s => ["
        "s.querySelector('h2').textContent, Array.from(s.querySelectorAll('img'), i => i.getAttribute('src')),"
        "s.querySelector('pre').textContent]))");
    ASSERT_TRUE(sections.has_value()) << sections.error();
    const JsonValue expected = qor::platform::JsonArray{
        qor::platform::JsonArray{"Banners <in a row> & more", qor::platform::JsonArray{"banner-1.png", "banner-2.png"},
                                 "qor-demo: loading banners\n  +0.0 s  <cache>/<key>.mp4 \"played\"\n"},
        qor::platform::JsonArray{"广告 without pictures", qor::platform::JsonArray{}, "  点击频率异常 & done\n"},
    };
    EXPECT_EQ(*sections, expected) << sections->write().value_or("?");
}

}  // namespace
}  // namespace qordemo
