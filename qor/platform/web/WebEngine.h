// Internal: the browser engine behind every web view.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "qor/platform/web/PrivateNetworkRules.h"

// The browser engine behind every web view (WebKitGTK): started once per process, the first time a web view needs
// it, without holding the main queue (a helper thread waits for the display and the sandbox probe and brings up
// the toolkit where the host has not; each step the main thread must take is a job of its own). Its types stay in
// the web views' implementation files.
namespace qor::platform::web::engine {

struct Facts {
    // The page processes run in the engine's bubblewrap sandbox.
    bool sandboxed = false;
    // The display the engine draws on; a private Xvfb's when the process had none.
    std::string display;
    bool privateDisplay = false;
};

// Starts the engine when it has not started: a display (a private Xvfb, ended at exit, where the process has
// none), GTK, the engine's context, and the engine's events on the main queue. The error says why it could not
// start; it is the same for every later call.
// Main thread; finishes a start begun by whenStarted at once.
std::expected<Facts, std::string> start();
// Begins the start when it has not begun and runs `then` on the main thread once it has ended, well or not (at
// once when it has). Main thread.
void whenStarted(std::function<void()> then);
// Whether the start has ended (start() then answers at once).
bool hasStarted();

// A new engine view (a floating WebKitWebView) for a web view with this store and content manager (a
// WebKitUserContentManager): it shares the page process of the program's other live views of that store, and
// draws without compositing. Pass it to forgetView before it is destroyed. start() must have succeeded.
void* makeView(bool ephemeral, void* contentManager);
// Also drops the view's load waiting in joinWhenRunning, as loadEnded does.
void forgetView(void* view);

// Hands the engine a navigation of `view` through `send`, which returns whether it sent one (false: the load it
// was for is gone). A page process that is starting takes only the load that starts it: a page that joins it
// then can reach the engine's network process before the engine told it of the page, and the network process
// has the whole process ended, which the engine reports to nobody and answers by restarting the pages blank.
// Other views' loads wait (as a reply owed) and are sent once a page of the process commits, or once the
// starting load ends without (the next waiting one then starts the process). Sent at once otherwise.
void joinWhenRunning(void* view, std::function<bool()> send);
// The view's load ended, was replaced or stopped: a waiting one is dropped; one that started the process lets
// the next waiting load start it.
void loadEnded(void* view);
// A page of the view committed a load: its process runs.
void pageCommitted(void* view);
// The view's page process ended: the next load starts a new one.
void pageProcessEnded(void* view);

// Hands `then` the engine's compiled private-network rules with exceptions for `allowed` (a
// WebKitUserContentFilter; see PrivateNetworkRules.h) once the engine has compiled them, at once when it has; null
// when they could not be compiled or the engine did not start. Main thread.
void withPrivateNetworkFilter(const std::vector<privateNetwork::AllowedHost>& allowed, std::function<void(void*)> then);

// Replies the engine owes the main thread: MainLoop::drain waits until none is owed.
void oweReply();
void replyPaid();

}  // namespace qor::platform::web::engine
