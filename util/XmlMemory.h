#pragma once
// libxml2's allocator: small blocks freed by libxml2 and libxslt are kept on their thread
// and handed out again, instead of going back to the C library each time. A page turn
// builds and frees thousands of small nodes, strings and XPath objects; on a heap
// fragmented by a big test the C library's own lists made each of them a walk through
// scattered memory.

namespace nimbrel::xml {

// Switches libxml2 (and libxslt, which allocates through it) to the block cache, or back to
// the C library's functions. The functions are process-wide: switch before other threads
// use libxml2. Every block stays one of the C library's, so either side may free a block the
// other allocated, and trees alive across the switch stay sound. Sanitizer builds keep the C
// library's functions, so that they still see every block.
void UseXmlBlockCache(bool on = true);

}  // namespace nimbrel::xml
