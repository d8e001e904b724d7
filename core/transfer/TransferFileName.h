#pragma once

#include <cstdint>
#include <string>

// Where a received file may go. The name of a received file comes from its
// sender, so only its last path component is ever used, and an existing file
// is never replaced. Paths are UTF-8.
class TransferFileName {
public:
    // The last component of a name that may carry '/' or '\' separators, with
    // control and bidirectional control characters dropped, shortened to the
    // file name limit of 255 bytes (the stem gives way to the extension, and
    // the end stays valid UTF-8); "file" when nothing usable is left ("", ".",
    // "..").
    static std::string safeBaseName(const std::string& name);

    // folder/name, or folder/"stem (n).ext" with the first n from 1 for which
    // nothing exists yet; the stem is shortened so that the name fits 255 bytes.
    static std::string uniquePath(const std::string& folder, const std::string& name);

    // The safe destination for a file called name when the application chose
    // path for it: the folder of that path (its parent, never anything the
    // sender's name suggests) with the safe base name of the path's last
    // component, made unique.
    static std::string safeDestination(const std::string& path, const std::string& name);

    // Moves a finished download into place without replacing anything: when
    // the destination exists by now, the next unique name is taken and written
    // back to destination. False (and the source kept) when the move fails.
    static bool moveIntoPlace(const std::string& source, std::string& destination, std::string& error);

    // Size of a file; -1 when it cannot be read.
    static int64_t fileSize(const std::string& path);
};
