#pragma once
// Whether an HTML tree can be worked on as it is instead of being written and parsed again:
// the HTML parser closes, drops and renames things, so the tree a page's text reads back as
// can differ from the tree that was written.
#include <libxml/tree.h>

namespace nimbrel {

// True when the HTML writer's text of DOC, read back by the HTML parser, gives DOC again
// (adjacent texts merged into one), once the URL attributes hold what the writer's escaping
// leaves of them: those are rewritten so. False (DOC perhaps partly rewritten) when not
// sure; the caller then writes and parses the page.
bool MakeReadBackTree(xmlDoc* doc);

// The HTML writer's text of DOC read back by the HTML parser, as the report pages are read.
xmlDoc* WriteAndReadBack(xmlDoc* doc);

}  // namespace nimbrel
