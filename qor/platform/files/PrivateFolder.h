// Internal: folders no other user may reach, for the SDK's temporary copies.
#pragma once

#include <filesystem>

#include "qor/platform/files/FileError.h"
#include "qor/platform/files/OpenFolder.h"

namespace qor::platform {

// A folder that no other user may reach, for the SDK's temporary copies: made with mode 0700 where missing (its
// parents as usual), then checked to be a real folder, not a link, and owned by this process's effective user; a
// folder of ours that others may enter is closed to them. Anything else is refused (permissionDenied,
// notADirectory), never used and never written into: a name that others could plant is not ours.
FileResult<void> ensurePrivateFolder(const std::filesystem::path& folder);
// The same, keeping the checked folder open: files made through it land in the folder that was checked, even
// where the folder's parent lets others swap the name for a link or a folder of theirs afterwards.
FileResult<OpenFolder> openPrivateFolder(const std::filesystem::path& folder);

}  // namespace qor::platform
