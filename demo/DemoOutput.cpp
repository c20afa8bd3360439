/*
 * Keeps a demo run's output folder and the record its index page is made from. Opening the folder
 * clears what an earlier run listed in its marker; afterwards each name is claimed in the marker
 * before its file is written. say sends text to stdout and to the current output, which files
 * complete lines under the latest scene, and writeIndex turns the scenes into one HTML page.
 * sayMutex is taken before an output's own mutex_, so code holding mutex_ must not call say.
 */
#include "demo/DemoOutput.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

namespace qordemo {

namespace fs = std::filesystem;

namespace {

// Limits names to lower-case letters, digits, '-' and '.', so none can leave the folder or break
// the marker's one-name-per-line form. "outside-winner.png" passes; "a/b.png", "Shot.png", "a..b"
// and ".x" do not.
bool isOutputName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string_view::npos) return false;
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    return std::all_of(name.begin(), name.end(), allowed) && name.front() != '.' && name.front() != '-';
}

// The names an earlier run's marker lists; nothing when the folder has no marker.
std::optional<std::set<std::string>> listedNames(const fs::path& marker) {
    std::ifstream in(marker);
    if (!in) return std::nullopt;
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        // Header lines start with '#', which isOutputName refuses, so they drop out here together
        // with blank lines.
        if (isOutputName(line)) names.insert(line);
    }
    return names;
}

// Keeps error messages short: seven names give the first five and then ", ...".
std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 5; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > 5) text += ", ...";
    return text;
}

// Escapes quotes too, because the result is used inside attributes as well as in text. Input is
// read character by character, so an ampersand written here is not escaped a second time.
void escapeInto(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

// Each line has to start with '#', or listedNames could take it for a file name.
constexpr const char* kMarkerHeader =
    "# qor-demo's output folder. The names below are what its last run wrote here; the next run removes them,\n"
    "# and refuses the folder when it holds anything else.\n";

constexpr const char* kPageStyle = R"(body { font: 15px/1.45 system-ui, sans-serif; color: #1d1d1f; background: #f2f2f5;
  max-width: 1240px; margin: 0 auto; padding: 0 24px 48px; }
h1 { font-size: 26px; margin: 28px 0 4px; }
nav ol { columns: 2; column-gap: 48px; padding-left: 22px; }
nav li { break-inside: avoid; }
nav a { color: #0a58ca; text-decoration: none; }
section { background: #fff; border-radius: 12px; padding: 6px 20px 16px; margin: 20px 0;
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.08); }
h2 { font-size: 19px; }
.shots { display: flex; flex-wrap: wrap; gap: 16px; margin-bottom: 12px; }
figure { margin: 0; width: 200px; }
figure img { display: block; width: 200px; height: auto; border: 1px solid #d2d2d7; border-radius: 8px; }
figcaption { font-size: 12px; color: #6e6e73; margin-top: 4px; overflow-wrap: anywhere; }
pre { font: 12px/1.45 ui-monospace, monospace; background: #f5f5f7; border-radius: 8px; padding: 10px 12px;
  margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
)";

// Not owned. Whoever sets it must set another value, or null, before the output is destroyed, as
// say writes through it.
DemoOutput* current = nullptr;
std::mutex sayMutex;

}  // namespace

// Decides before it deletes: all entries are read and compared with the marker, and one unlisted
// name refuses the folder with nothing removed. A folder that is new, empty or holds only the
// marker is accepted.
std::expected<std::unique_ptr<DemoOutput>, std::string> DemoOutput::open(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        // create_directories may answer false without an error when it made nothing new, so only
        // false together with an error is a failure.
        if (!fs::create_directories(folder, error) && error) {
            return std::unexpected("cannot create " + folder.string() + ": " + error.message());
        }
    } else if (!fs::is_directory(status)) {
        return std::unexpected(folder.string() + " is not a folder");
    } else {
        std::vector<fs::path> entries;
        bool hasMarker = false;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename() == kMarkerName) {
                hasMarker = true;
            } else {
                entries.push_back(it->path());
            }
        }
        if (error) return std::unexpected("cannot read " + folder.string() + ": " + error.message());
        std::sort(entries.begin(), entries.end());
        if (!entries.empty()) {
            const auto listed = hasMarker ? listedNames(folder / kMarkerName) : std::nullopt;
            std::vector<std::string> foreign;
            for (const auto& entry : entries) {
                const std::string name = entry.filename().string();
                // Without a marker each entry counts as foreign, which gives the message below its
                // names.
                if (!listed || !listed->contains(name)) foreign.push_back(name);
            }
            if (!listed) {
                return std::unexpected(folder.string() + " holds files and no " + kMarkerName + " of an earlier run (" +
                                       joinedNames(foreign) +
                                       "): qor-demo empties only a folder it wrote; remove them or choose another "
                                       "folder with --out");
            }
            if (!foreign.empty()) {
                return std::unexpected(folder.string() + " holds files qor-demo did not write (" +
                                       joinedNames(foreign) +
                                       "): it removes nothing there; remove them or choose another folder with --out");
            }
            for (const auto& entry : entries) {
                // A listed folder is the run's own (its caches); a link is removed, never followed.
                if (fs::is_directory(fs::symlink_status(entry, error))) {
                    fs::remove_all(entry, error);
                } else {
                    fs::remove(entry, error);
                }
                if (error) return std::unexpected("cannot remove " + entry.string() + ": " + error.message());
            }
        }
    }
    // Replaced only after the removals succeeded. If one fails, the old marker still lists what is
    // left, and the next run can carry on from it.
    std::ofstream marker(folder / kMarkerName, std::ios::trunc);
    marker << kMarkerHeader;
    // A stream that could not be opened fails at this flush too.
    if (!marker.flush()) return std::unexpected("cannot write " + (folder / kMarkerName).string());
    // Absolute, so that the paths handed out stay right whatever the working directory becomes.
    return std::unique_ptr<DemoOutput>(new DemoOutput(fs::absolute(folder)));
}

void DemoOutput::beginScene(std::string title) {
    std::lock_guard lock(mutex_);
    scenes_.push_back(Scene{std::move(title), {}, {}});
}

// Text may arrive in pieces, and only complete lines are stored: "ab" followed by "c\nd" stores
// "abc" and keeps "d" for later. A line belongs to the scene that is latest when its newline
// arrives; lines completed before the first scene are dropped.
void DemoOutput::record(std::string_view text) {
    std::lock_guard lock(mutex_);
    partialLine_ += text;
    std::size_t start = 0;
    for (std::size_t end; (end = partialLine_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (!scenes_.empty()) scenes_.back().lines.push_back(partialLine_.substr(start, end - start));
    }
    partialLine_.erase(0, start);
}

// The name is flushed to the marker before the path is handed out, so a run that stops midway
// leaves no file the next run would call foreign. Nothing is answered for a refused name, a name
// claimed before or a marker that cannot be written, and the caller then has no path to write to.
std::optional<fs::path> DemoOutput::claim(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!isOutputName(name)) return std::nullopt;
    if (std::find(claimed_.begin(), claimed_.end(), name) != claimed_.end()) return std::nullopt;
    std::ofstream marker(folder_ / kMarkerName, std::ios::app);
    marker << name << '\n';
    if (!marker.flush()) return std::nullopt;
    claimed_.emplace_back(name);
    return folder_ / name;
}

void DemoOutput::addSnapshot(std::string name) {
    std::lock_guard lock(mutex_);
    // A snapshot taken before any scene opens an untitled one instead of being lost.
    if (scenes_.empty()) scenes_.push_back(Scene{});
    scenes_.back().snapshots.push_back(std::move(name));
}

// Answers a copy made under the lock, so the page can be built without holding up other threads.
std::vector<DemoOutput::Scene> DemoOutput::scenes() const {
    std::lock_guard lock(mutex_);
    return scenes_;
}

bool DemoOutput::writeIndex(std::string_view heading) {
    // The index is claimed like any other file, so the next run may remove it, and a second call
    // for the same output answers false.
    const auto path = claim(kIndexName);
    if (!path) return false;
    std::ofstream out(*path, std::ios::trunc | std::ios::binary);
    out << indexPage(heading, scenes());
    return static_cast<bool>(out.flush());
}

// Depends on its arguments alone. Both loops number scenes from 1, so the link to "#scene-1" and
// the section's id for index 0 agree; they have to change together.
std::string DemoOutput::indexPage(std::string_view heading, const std::vector<Scene>& scenes) {
    std::size_t pictures = 0;
    for (const auto& scene : scenes) pictures += scene.snapshots.size();
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    escapeInto(page, heading);
    page += "</title>\n<style>\n";
    page += kPageStyle;
    page += "</style>\n</head>\n<body>\n<h1>";
    escapeInto(page, heading);
    page += "</h1>\n<p>" + std::to_string(scenes.size()) + " scenes, " + std::to_string(pictures) +
            " snapshots; each opens at full size.</p>\n<nav><ol>\n";
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        page += "<li><a href=\"#scene-" + std::to_string(i + 1) + "\">";
        escapeInto(page, scenes[i].title);
        page += "</a></li>\n";
    }
    page += "</ol></nav>\n";
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const Scene& scene = scenes[i];
        page += "<section id=\"scene-" + std::to_string(i + 1) + "\">\n<h2>";
        escapeInto(page, scene.title);
        page += "</h2>\n";
        if (!scene.snapshots.empty()) {
            page += "<div class=\"shots\">\n";
            for (const auto& name : scene.snapshots) {
                std::string escaped;
                escapeInto(escaped, name);
                page += "<figure><a href=\"" + escaped + "\"><img src=\"" + escaped + "\" alt=\"" + escaped +
                        "\"></a><figcaption>" + escaped + "</figcaption></figure>\n";
            }
            page += "</div>\n";
        }
        if (!scene.lines.empty()) {
            page += "<pre>";
            for (const auto& line : scene.lines) {
                escapeInto(page, line);
                page += '\n';
            }
            page += "</pre>\n";
        }
        page += "</section>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

// Waits for a say in progress, so once this returns no later say uses the previous output.
void setCurrentOutput(DemoOutput* output) {
    std::lock_guard lock(sayMutex);
    current = output;
}

DemoOutput* currentOutput() {
    std::lock_guard lock(sayMutex);
    return current;
}

void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list copy;
    // Measuring uses up an argument list, so the first pass works on a copy and the second on the
    // original.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // For "%d fen" with 150 the measured length is 7; the second pass is given 8, and the extra
    // byte is the string's own terminator. A formatting error gives a negative length and thus
    // empty text.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    // One lock covers both the write and the record, so texts from several threads do not mix and
    // appear in the same order in both places.
    std::lock_guard lock(sayMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (current != nullptr) current->record(text);
}

}  // namespace qordemo
