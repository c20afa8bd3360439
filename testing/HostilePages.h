// Internal: creatives that go wrong after their page has loaded.
#pragma once

#include <string>

namespace qor::testkit {

// Creatives that go wrong after their page has loaded (so the host has seen it ready first): 100 ms after, or,
// `whenTold`, once the host calls the page's goWrong() (it returns first). Each posts "started" to the message
// handler named `handler`, when it has one, just before it goes wrong. They pass the creative safety check.
struct HostilePages {
    // Loops forever on the page's main thread.
    static std::string loopsForever(const std::string& handler = "", bool whenTold = false) {
        return page("while (true) {}", handler, whenTold);
    }
    // Allocates and fills 16 MiB every 5 ms. It stops by itself at 1.5 GiB, so a host that never ends it still
    // leaves the machine standing.
    static std::string allocatesWithoutEnd(const std::string& handler = "", bool whenTold = false) {
        return page(
            "var keep = []; var timer = setInterval(function () {"
            " var block = new Uint8Array(16 * 1024 * 1024); block.fill(1); keep.push(block);"
            " if (keep.length >= 96) clearInterval(timer); }, 5);",
            handler, whenTold);
    }

private:
    static std::string page(const std::string& wrong, const std::string& handler, bool whenTold) {
        const std::string go = "function () {" + post(handler) + " " + wrong + " }";
        return "<div id=\"ad\">ad</div><script>" +
               (whenTold ? "window.goWrong = function () { setTimeout(" + go + ", 0); };"
                         : "setTimeout(" + go + ", 100);") +
               "</script>";
    }
    static std::string post(const std::string& handler) {
        return handler.empty() ? "" : " window.webkit.messageHandlers." + handler + ".postMessage('started');";
    }
};

}  // namespace qor::testkit
