#pragma once

#include <string>

namespace qor::testkit {

// Creatives that go wrong after their page has loaded (so the host has seen it ready first). Each posts
// "started" to the message handler named `handler`, when it has one, just before it goes wrong. They pass the
// creative safety check.
struct HostilePages {
    // Loops forever on the page's main thread.
    static std::string loopsForever(const std::string& handler = "") {
        return "<div id=\"ad\">ad</div><script>setTimeout(function () {" + post(handler) + " while (true) {} }, 100);</script>";
    }
    // Allocates and fills 16 MiB every 5 ms. It stops by itself at 1.5 GiB, so a host that never ends it still
    // leaves the machine standing.
    static std::string allocatesWithoutEnd(const std::string& handler = "") {
        return "<div id=\"ad\">ad</div><script>setTimeout(function () {" + post(handler) +
               " var keep = []; var timer = setInterval(function () {"
               " var block = new Uint8Array(16 * 1024 * 1024); block.fill(1); keep.push(block);"
               " if (keep.length >= 96) clearInterval(timer); }, 5); }, 100);</script>";
    }

private:
    static std::string post(const std::string& handler) {
        return handler.empty() ? "" : " window.webkit.messageHandlers." + handler + ".postMessage('started');";
    }
};

}  // namespace qor::testkit
