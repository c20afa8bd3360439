// Internal: runs a test program again in a scratch home folder.
#pragma once

#include <optional>

namespace qor::testkit {

// Runs this program again as a child whose HOME and XDG folders (data, cache, config, state, and the runtime
// folder with mode 0700) lie in a new temporary folder, so nothing it or the engines it starts write lands in the
// user's home. The variables are set before the child's first instruction, so no library can have read the real
// ones. Called first in main with main's argv:
// - in the parent, answers the child's exit status once the child and every process it left behind have ended and
//   the folder is removed (a child ended by a signal ends the parent by the same signal); the parent forwards
//   SIGINT, SIGTERM and SIGHUP to the child, and the child dies with the parent;
// - in the child, answers nothing and the program goes on.
// The folder is QOR_SCRATCH_HOME in the child's environment; a program started with that variable set runs in
// place (under a debugger, say `QOR_SCRATCH_HOME=1 gdb ...`), whatever it names. A parent killed outright cannot
// clean up: the next run removes such a folder once its parent is gone.
std::optional<int> runInScratchHome(char** argv);

}  // namespace qor::testkit
