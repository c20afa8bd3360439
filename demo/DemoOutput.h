#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qordemo {

// Where one run of the demo puts what it shows: every snapshot in one folder, and index.html there, a page with
// one section per scene (its title, its pictures and the lines the demo printed for it).
//
// The folder belongs to the run: open() creates it, or empties what an earlier run wrote into it. A run lists
// every name it writes in the folder's marker file before writing it, and a folder is emptied only when all it
// holds is the marker and names the marker lists; anything else makes open() refuse the folder and remove
// nothing, so no file the demo did not write is ever deleted.
class DemoOutput {
public:
    static constexpr const char* kMarkerName = ".qor-demo-output";
    static constexpr const char* kIndexName = "index.html";

    struct Scene {
        std::string title;
        std::vector<std::string> snapshots;
        std::vector<std::string> lines;
    };

    // The folder ready for a run, or why it was refused.
    static std::expected<std::unique_ptr<DemoOutput>, std::string> open(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Text printed from now on, and snapshots added, belong to a new scene.
    void beginScene(std::string title);
    // Printed text; each complete line goes to the current scene (text before the first scene is not kept).
    void record(std::string_view text);
    // The path of a file or folder the run is about to write, listed in the marker first. Names are lower-case
    // letters, digits, '-' and '.', start with a letter or digit and are claimed once: anything else is refused.
    std::optional<std::filesystem::path> claim(std::string_view name);
    // A snapshot written under a claimed name, shown with the current scene.
    void addSnapshot(std::string name);

    std::vector<Scene> scenes() const;
    // Writes index.html with `heading` over the scenes; false when it could not be written.
    bool writeIndex(std::string_view heading);

    // The page for these scenes; every text is escaped, every picture links to its file.
    static std::string indexPage(std::string_view heading, const std::vector<Scene>& scenes);

private:
    explicit DemoOutput(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::vector<std::string> claimed_;
    std::vector<Scene> scenes_;
    std::string partialLine_;
};

// The run's output that say() records into; none until main sets it.
void setCurrentOutput(DemoOutput* output);
DemoOutput* currentOutput();

// Prints to standard output as printf does and records the text in the current output.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

}  // namespace qordemo
