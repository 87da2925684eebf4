#pragma once
// The test document of the program's own copy, unpacked on a thread of its own while the
// player starts: inflating the ZIP member takes milliseconds that the web host's start
// would otherwise only wait for.
#include <memory>
#include <string>

#include "package/StreamZip.h"

namespace nimbrel {

// The package member that holds the test document's envelope.
inline constexpr const char* kTestDocumentMember = "scontent.xml";

// Starts reading and unpacking the test document of the program's own bundle, once a
// process. The bundle's digest is not checked there: its bytes are used only when equal to
// the package the player has checked. Nothing comes of it when the bundle cannot be read:
// the player reports that when it opens the package itself.
void PrefetchOwnPackage();

// The archive opened on exactly these package bytes, its test document extracted into
// `document`, when a prefetch of them was started and went well (waits for it to end);
// null otherwise, and the caller unpacks the package itself.
std::unique_ptr<TStreamUnZip> TakePrefetchedPackage(const std::string& package,
                                                    std::string& document);

}  // namespace nimbrel
