#pragma once
// A document kept as lines of XML text (each line followed by CR LF), read without joining and
// parsing the whole text: the lines the program writes itself (a tag alone, plain text) and
// lines of the test's markup in its plainest form, whole in the line, become nodes at once; the
// rest go through libxml2's parser in place.
#include <string>
#include <vector>

#include "util/XmlPtr.h"

namespace nimbrel::xml {

// The tree xmlReadMemory gives for the text of LINES read as UTF-8 (whatever the declaration
// names) without network access, node for node: the same text nodes, attributes and
// namespaces; the declaration comes out as version 1.0, encoding utf-8. nullptr where that is
// not sure (the first line is no plain declaration, a line the parser would refuse, anything
// before the root or after it, a document type), or where parsing the text costs less (many
// runs of lines for the parser): the caller parses the text instead.
TDocPtr ReadLines(const std::vector<std::string>& lines);

}  // namespace nimbrel::xml
