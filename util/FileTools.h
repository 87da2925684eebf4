#pragma once
// File helpers of the shell: whole-file reads and writes that never leave a
// truncated file behind, and the folders of the user.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel {

// The largest file any of the programs reads whole: far above any test, package, key or
// results file, so that a huge file or a device fails at once instead of exhausting memory.
inline constexpr uint64_t kMaxInputFileSize = 1024ull * 1024 * 1024;

// What every program says when an allocation fails (std::bad_alloc reached its main).
inline constexpr const char* kOutOfMemory =
    "out of memory: the input needs more memory than this computer gives the program";

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; fails with the system's message.
void ForceDirectories(const std::string& path);

// The whole file; false when it is missing, is no regular file, is larger than
// kMaxInputFileSize or cannot be read. A FIFO or a device is never opened for reading, so
// the call cannot block.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Why a file cannot be read whole (what ReadWholeFile refuses), as a short text to follow
// the path: "no such file", "is a folder", "is not a regular file (a FIFO, socket or
// device)", "is larger than 1024 MiB", or the system's message. The bytes when it can.
struct TReadResult {
  std::optional<std::string> Bytes;
  std::string Problem;
};
TReadResult ReadRegularFile(const std::string& path, uint64_t maxSize = kMaxInputFileSize);

// Writes BYTES to a fresh temporary file next to PATH (created exclusively), flushes it
// and renames it into place, replacing an existing file. The file gets MODE less the
// umask, and never more than the file it replaces had. On any failure the temporary
// file is removed, PATH stays as it was, and the call fails with
// "Cannot create file "PATH". <system message>".
void WriteFileReplacing(const std::string& path, const std::string& bytes, mode_t mode = 0666);

// Writes BYTES as a new file named STEM EXT, else STEM "_1" EXT, "_2", ... whichever name
// is free at the moment the file takes it: the name is taken atomically and never replaces
// a file, so writers sharing a folder never overwrite each other. The file is complete and
// synced, with its folder, before it gets its name (MODE less the umask); the path is
// returned. On failure nothing is left behind and the call fails with
// "Cannot create file "STEM EXT". <message>".
std::string CreateNumberedFile(const std::string& stem, const std::string& ext,
                               const std::string& bytes, mode_t mode = 0666);

// Test builds and fault-injection runs kill the player at named points: the environment's
// NIMBREL_KILL_AT names one ("record-N" after the journal's Nth record is durable,
// "save-written" after a results file is written and synced but before it is given its
// name, "save-named" after it got its name). It can only make the player die earlier.
void KillPoint(const std::string& name);

// Syncs the folder's entry list (a created, renamed or removed file stays so after a crash).
void SyncFolder(const std::string& folder);

// The folder part of PATH ("." for a bare name).
std::string FolderOf(const std::string& path);

// The folder holding the running program, with a trailing "/".
std::string ProgramFolder();

// The user's home folder: $HOME, else the password database's entry (or, with
// THomeFallback::Root, no lookup), else "/".
enum class THomeFallback { PasswordDatabase, Root };
std::string HomeFolder(THomeFallback fallback = THomeFallback::PasswordDatabase);

// The path with ".EXT" added when its file name has no "." (EXT given with or without its
// dot; nothing is added for an empty one).
std::string WithDefaultExtension(std::string path, std::string_view ext);

// $XDG_CONFIG_HOME and $XDG_STATE_HOME when set to an absolute path, else
// ~/.config and ~/.local/state.
std::string RoamingDataFolder();
std::string LocalDataFolder();

}  // namespace nimbrel
