// qor-picture-check: holds the pictures of a demo run against the reviewed references.
// Usage: qor-picture-check [--approve] [--diffs DIR] <references folder> <demo output folder>
//        qor-picture-check --sheets DIR <demo output folder>
// The references folder's scenes.txt names the scenes, one PNG name a line ('#' starts a comment). Each scene's
// picture in the demo's output is shrunk to its reference's size and compared; the program prints one line a
// scene and fails when a scene changed beyond the tolerance or is missing. --diffs writes a side-by-side PNG of
// each changed scene (reference, new, changes) into DIR; --approve makes the changed scenes' pictures the new
// references (at one pixel per point) after writing those diffs, for a change whose new pictures were looked at;
// a scene within the tolerance keeps its reference. --sheets writes every PNG of a demo run, eight to a contact
// sheet at a quarter of their size, for looking at them all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo/PictureCheck.h"

namespace fs = std::filesystem;
using namespace qordemo;

namespace {

// The demo's phone draws three pixels a point.
constexpr int kDemoScale = 3;

std::vector<std::string> sceneNames(const fs::path& references) {
    std::vector<std::string> names;
    std::ifstream in(references / "scenes.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

// Every PNG of the folder, by name, eight to a sheet.
int writeSheets(const fs::path& sheets, const fs::path& output) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(output)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::error_code error;
    fs::create_directories(sheets, error);
    constexpr std::size_t kPerSheet = 8;
    for (std::size_t first = 0; first < files.size(); first += kPerSheet) {
        std::vector<Bitmap> pictures;
        for (std::size_t i = first; i < std::min(files.size(), first + kPerSheet); ++i) {
            const auto whole = readPng(files[i]);
            if (!whole) continue;
            pictures.push_back(
                *readPngShrunkTo(files[i], std::max(1, whole->width / 4), std::max(1, whole->height / 4)));
            std::printf("sheet %zu: %s\n", first / kPerSheet + 1, files[i].filename().c_str());
        }
        const auto name = sheets / ("sheet-" + std::to_string(first / kPerSheet + 1) + ".png");
        if (!writePng(contactSheet(pictures, 4), name)) return 1;
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: qor-picture-check [--approve] [--diffs DIR] <references folder> <demo output folder>\n"
                 "       qor-picture-check --sheets DIR <demo output folder>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool approve = false;
    fs::path diffs, sheets;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--approve") {
            approve = true;
        } else if (arg == "--diffs" && i + 1 < argc) {
            diffs = argv[++i];
        } else if (arg == "--sheets" && i + 1 < argc) {
            sheets = argv[++i];
        } else if (arg.starts_with("-")) {
            return usage();
        } else {
            folders.emplace_back(arg);
        }
    }
    if (!sheets.empty()) return folders.size() == 1 ? writeSheets(sheets, folders[0]) : usage();
    if (folders.size() != 2) return usage();
    const fs::path& references = folders[0];
    const fs::path& output = folders[1];
    const auto names = sceneNames(references);
    if (names.empty()) {
        std::fprintf(stderr, "qor-picture-check: %s names no scenes\n", (references / "scenes.txt").c_str());
        return 1;
    }
    std::error_code error;
    if (!diffs.empty() && !fs::create_directories(diffs, error) && error) {
        std::fprintf(stderr, "qor-picture-check: cannot make %s\n", diffs.c_str());
        return 1;
    }

    const PictureTolerance limits;
    int failed = 0;
    for (const auto& name : names) {
        const auto reference = readPng(references / name);
        int width = reference ? reference->width : 0;
        int height = reference ? reference->height : 0;
        if (!reference) {
            const auto full = readPng(output / name);
            width = full ? full->width / kDemoScale : 1;
            height = full ? full->height / kDemoScale : 1;
        }
        const auto actual = readPngShrunkTo(output / name, width, height);
        if (!actual) {
            std::printf("%s: FAILED, the demo wrote no picture of it at least %dx%d\n", name.c_str(), width, height);
            ++failed;
            continue;
        }
        const auto comparison = reference ? comparePictures(*reference, *actual, limits) : PictureComparison{};
        const bool passes = reference && comparison.passes(limits);
        const char* verdict = passes ? "same" : approve ? "new reference" : "FAILED";
        if (!reference) {
            std::printf("%s: %s, no reference before\n", name.c_str(), verdict);
        } else {
            std::printf("%s: %s, %.3f%% of pixels changed (limit %.3f%%), largest change %d\n", name.c_str(), verdict,
                        comparison.changedShare() * 100, limits.maximumChangedShare * 100, comparison.largestDelta);
        }
        if (!passes && !diffs.empty() &&
            !writePng(sideBySide(reference.value_or(Bitmap::ofSize(width, height)), *actual, limits), diffs / name)) {
            std::fprintf(stderr, "qor-picture-check: cannot write %s\n", (diffs / name).c_str());
            return 1;
        }
        if (approve && !passes) {
            if (!writePng(*actual, references / name)) {
                std::fprintf(stderr, "qor-picture-check: cannot write %s\n", (references / name).c_str());
                return 1;
            }
        } else if (!approve && !passes) {
            ++failed;
        }
    }
    if (failed > 0) {
        std::printf("qor-picture-check: %d of %zu scenes differ from their references%s\n", failed, names.size(),
                    diffs.empty() ? " (--diffs DIR shows how)" : "");
        return 1;
    }
    return 0;
}
