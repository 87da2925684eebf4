#pragma once
// Opening a results file (.qlm) on the author's side: the results document, decrypted with
// the author's private key when the file holds it encrypted, and the pictures it carries.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

struct TResultsFileContent {
  std::string Document;  // the results document's bytes (UTF-8, with its byte-order mark)
  bool Encrypted = false;
  std::vector<std::pair<std::string, std::string>> Pictures;  // member name, bytes
  // What the author should know although the file opened (each names the file).
  std::vector<std::string> Warnings;
};

// Reads PATH. `authorKeyPem` is the PEM text of the author's private key; it is needed only
// for a file holding "scontent.xml". The pictures are read only when `withPictures`. Every
// failure names the file and says what to do.
TResultsFileContent OpenResultsFile(const std::string& path,
                                    const std::optional<std::string>& authorKeyPem,
                                    bool withPictures = true);
// The same over the bytes of a results file; LABEL names it in the messages.
TResultsFileContent ReadResultsArchive(const std::string& bytes, const std::string& label,
                                       const std::optional<std::string>& authorKeyPem,
                                       bool withPictures = true);

// The results document as UTF-8 text without a byte-order mark: a UTF-8 document byte for
// byte, one in another encoding (UTF-16, or an 8-bit one its declaration names) written
// anew in UTF-8. DOCUMENT must parse.
std::string ResultsDocumentUtf8(const std::string& document);

// The whole file (a regular file of at most kMaxInputFileSize bytes); fails with a message
// naming it.
std::string ReadFileOrFail(const std::string& path);

}  // namespace nimbrel
