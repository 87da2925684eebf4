#pragma once
// Hands the built-in DTD that a test document asks for to the parser through a temporary
// file, and deletes that file again.
#include <string>

namespace nimbrel {

class TTestParserObj;

class TDtdResolver {
 public:
  TDtdResolver() = default;
  // Installs itself as the parser's OnResolveDtd until destroyed.
  explicit TDtdResolver(TTestParserObj& parser);
  // Uninstalls itself and deletes the temporary file.
  ~TDtdResolver();
  TDtdResolver(const TDtdResolver&) = delete;
  TDtdResolver& operator=(const TDtdResolver&) = delete;

  // Writes the built-in resource named by dtdName without its last four characters (".dtd")
  // to a fresh temporary file created exclusively with mode 0600, and returns its path. An
  // earlier file of this resolver is deleted first.
  std::string Resolve(const std::string& dtdName);
  // The path of the temporary file, empty when there is none.
  const std::string& DtdTempFile() const { return path_; }
  // Deletes the temporary file now.
  void Remove();

 private:
  TTestParserObj* parser_ = nullptr;
  std::string path_;
};

}  // namespace nimbrel
