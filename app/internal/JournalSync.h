#pragma once
// The call that makes the journal's records durable (fdatasync by default); tests replace
// it to make the disk fail.
namespace nimbrel {

using TJournalSync = int (*)(int fd);
// Returns 0 or -1 with errno set, as fdatasync does; it may run on the journal's own thread.
TJournalSync& JournalSync();

}  // namespace nimbrel
