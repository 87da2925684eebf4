#pragma once
// Writes a page as an HTML file with its pictures beside it, for a look in a
// browser (tests/presentation/render_pages.sh).
#include <gtest/gtest.h>
#include <libxml/HTMLtree.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "presentation/Prefixes.h"

namespace nimbrel::render {

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

// Asks `image` for every picture source of the page, as the viewer would, stores
// the answer as a file in DIR, points the source at it and writes the page as
// NAME.html.
inline void WritePage(const std::filesystem::path& dir, const std::string& name,
                      const std::string& html,
                      const std::function<std::string(const std::string&)>& image) {
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "utf-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << name;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "//@src|//@background", ctx);
  for (int i = 0; found->nodesetval && i < found->nodesetval->nodeNr; ++i) {
    xmlNodePtr attr = found->nodesetval->nodeTab[i];
    xmlChar* v = xmlNodeGetContent(attr);
    std::string source = reinterpret_cast<const char*>(v);
    xmlFree(v);
    std::string file;
    if (source.starts_with(TestResourcePrefix))
      file = "test/" + source.substr(TestResourcePrefix.size() + 1);
    else if (source.starts_with(SystemResourcePrefix))
      file = "timer.gif";
    else
      file = source + ".gif";
    WriteFile(dir / file, image(source));
    xmlSetProp(attr->parent, attr->name, BAD_CAST file.c_str());
  }
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(ctx);
  xmlChar* out = nullptr;
  int len = 0;
  htmlDocDumpMemory(doc, &out, &len);
  WriteFile(dir / (name + ".html"), std::string_view(reinterpret_cast<const char*>(out), len));
  xmlFree(out);
  xmlFreeDoc(doc);
}

}  // namespace nimbrel::render
