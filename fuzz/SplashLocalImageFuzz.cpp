// Feeds arbitrary URL texts to the splash view loader's local picture path. Byte 0 picks the text: the rest as it
// is, or the rest after "file://" and a folder of this run holding a picture, a directory, a pipe, a file that is
// no picture, an empty file, a sparse file past the picture cap, and links to the picture, the pipe, a kernel file
// and a device. Only file URLs naming a path in that folder are played (nothing else of the machine is read, and
// no other URL reaches the network). Checks that every load ends at once, before the next, with the picture shown
// exactly when the path resolves to the picture (directly or through its link) and one unreadable-file failure
// otherwise, never waiting on the pipe and never reading past the cap.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/formats/splash/SplashViewLoader.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/url/URL.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdImageView.h"

using qor::fuzz::check;

namespace {

namespace fs = std::filesystem;

constexpr unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x41, 0x08, 0x0c, 0x01, 0x45, 0xcc, 0x07,
    0xf9, 0xca, 0x27, 0x19, 0xcf, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class Listener final : public qor::QORSplashViewLoaderListener {
public:
    std::vector<std::string> calls;
    void onHandleExposure() override {}
    void onHandleClick() override {}
    void onHandleSkip() override {}
    void onHandleTimeOver() override {}
    void onHandleClose() override {}
    void onHandleFailed(const qor::QORError& error) override { calls.push_back(error.debugDescription); }
    void onVideoStart() override {}
    void onVideoEnd() override {}
};

// The folder of this run, removed at exit.
struct Folder {
    fs::path root;

    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qor-splash-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        std::ofstream(root / "p.png", std::ios::binary).write(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
        std::ofstream(root / "text.png") << "not a picture";
        std::ofstream(root / "empty.png");
        fs::create_directory(root / "d");
        check(::mkfifo((root / "pipe").c_str(), 0600) == 0);
        {
            std::ofstream big(root / "big.png", std::ios::binary);
            big.write(reinterpret_cast<const char*>(kPicture), sizeof kPicture);
        }
        fs::resize_file(root / "big.png", qor::ImageRequestPool::maxDataBytes + 1);
        fs::create_symlink(root / "p.png", root / "link.png");
        fs::create_symlink(root / "pipe", root / "pipe-link");
        fs::create_symlink("/proc/self/maps", root / "kernel");
        fs::create_symlink("/dev/zero", root / "zero");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

struct World {
    Folder folder;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    (void)qor::fuzz::heldClock();
    static World world;
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = (data[0] & 1) != 0 ? "file://" + world.folder.root.string() + "/" + rest : rest;

    const auto url = qor::platform::URL::parse(qor::platform::text::trimmed(text));
    if (!url || !url->isFileURL()) return 0;
    const fs::path path(url->path());
    const fs::path normal = path.lexically_normal();
    const auto relative = normal.lexically_relative(world.folder.root);
    if (relative.empty() || *relative.begin() == "..") return 0;

    // Resolved as the system resolves it ("missing/../p.png" names nothing).
    std::error_code unresolved;
    const fs::path target =
        path.native().find('\0') == std::string::npos ? fs::canonical(path, unresolved) : fs::path();
    const bool names = !unresolved && !target.empty() && target == fs::canonical(world.folder.root / "p.png");
    world.listener->calls.clear();
    const auto loader = qor::SplashViewLoader::make();
    loader->loadSplashAd(text, 5, world.listener);
    qor::platform::MainLoop::shared().drain();
    const bool shown = loader->imageView().image() != nullptr;
    if (names) {
        check(world.listener->calls.empty() && shown);
    } else {
        check(world.listener->calls == std::vector<std::string>{"image file is unreadable"});
    }
    loader->destroy();
    qor::platform::MainLoop::shared().drain();
    return 0;
}
