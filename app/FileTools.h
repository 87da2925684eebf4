#pragma once
// File helpers of the shell: whole-file reads and writes that never leave a
// truncated file behind, and the folders of the user.
#include <sys/types.h>

#include <string>

namespace nimbrel {

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; fails with the system's message.
void ForceDirectories(const std::string& path);

// The whole file; false when it is missing, is no regular file or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes BYTES to a fresh temporary file next to PATH (created exclusively), flushes it
// and renames it into place, replacing an existing file. On any failure the temporary
// file is removed, PATH stays as it was, and the call fails with
// "Cannot create file "PATH". <system message>".
void WriteFileReplacing(const std::string& path, const std::string& bytes, mode_t mode = 0644);

// The folder holding the running program, with a trailing "/".
std::string ProgramFolder();

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();

// $XDG_CONFIG_HOME and $XDG_STATE_HOME when set to an absolute path, else
// ~/.config and ~/.local/state.
std::string RoamingDataFolder();
std::string LocalDataFolder();

}  // namespace nimbrel
