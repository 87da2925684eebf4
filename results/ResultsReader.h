#pragma once
// Opening a results file (.qlm) on the author's side: the results document, decrypted with
// the author's private key when the file holds it encrypted, and the pictures it carries.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

// Whether a results file is as the player saved it (crypto/Seal.h).
enum class TSealState { None, Valid, Broken, Unchecked };
struct TSealCheck {
  TSealState State = TSealState::None;
  // "seal valid", "seal broken: ...", "no seal: ..." or "seal not checked: ...".
  std::string Text;
};

// Where the author's seal keys are: folders of ID.key files.
struct TSealKeys {
  std::vector<std::string> Folders;
  // The key of that id from the first folder that holds it.
  std::optional<std::string> Find(const std::string& id) const;
};
// The seals folder beside a key file: nimbrel-pack build keeps the copies' seal keys in
// KEYS/seals when the author's keys are in KEYS.
std::string SealsBesideKey(const std::string& keyPath);

// The seal member's text (nothing when the file has none) checked against the results
// document member's bytes as stored.
TSealCheck CheckSeal(const std::optional<std::string>& sealText, const std::string& documentMember,
                     const TSealKeys& keys);

struct TResultsFileContent {
  std::string Document;  // the results document's bytes (UTF-8, with its byte-order mark)
  bool Encrypted = false;
  std::vector<std::pair<std::string, std::string>> Pictures;  // member name, bytes
  // What the author should know although the file opened (each names the file).
  std::vector<std::string> Warnings;
  TSealCheck Seal;
};

// Reads PATH. `authorKeyPem` is the PEM text of the author's private key; it is needed only
// for a file holding "scontent.xml". The pictures are read only when `withPictures`; the
// seal is checked with the keys in `seals`. A file holding both a plain and an encrypted
// document is refused. Every failure names the file and says what to do.
TResultsFileContent OpenResultsFile(const std::string& path,
                                    const std::optional<std::string>& authorKeyPem,
                                    bool withPictures = true, const TSealKeys& seals = {});
// The same over the bytes of a results file; LABEL names it in the messages.
TResultsFileContent ReadResultsArchive(const std::string& bytes, const std::string& label,
                                       const std::optional<std::string>& authorKeyPem,
                                       bool withPictures = true, const TSealKeys& seals = {});

// The results document as UTF-8 text without a byte-order mark: a UTF-8 document byte for
// byte, one in another encoding (UTF-16, or an 8-bit one its declaration names) written
// anew in UTF-8. DOCUMENT must parse.
std::string ResultsDocumentUtf8(const std::string& document);

// The whole file (a regular file of at most kMaxInputFileSize bytes); fails with a message
// naming it.
std::string ReadFileOrFail(const std::string& path);

}  // namespace nimbrel
