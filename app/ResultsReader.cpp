/*
 * Turns a results archive into its document and pictures in two passes: the first sorts the
 * members by name and extracts the pictures, the second extracts the document, decrypting it when
 * only the encrypted form is there. Failures leave as exceptions, so a partial result is not
 * returned.
 */
#include "app/ResultsReader.h"

#include <strings.h>
#include <stdexcept>

#include "app/FileTools.h"
#include "crypto/AuthorKeys.h"
#include "package/StreamZip.h"

namespace nimbrel {

namespace {
bool Same(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}
}  // namespace

std::string ReadFileOrFail(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) throw std::runtime_error(path + ": cannot be read");
  return bytes;
}

TResultsFileContent OpenResultsFile(const std::string& path,
                                    const std::optional<std::string>& authorKeyPem) {
  // Declared before zip so that the bytes outlive the archive opened on them.
  std::string bytes = ReadFileOrFail(path);
  TStreamUnZip zip;
  try {
    zip.OpenStream(bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": not a results file (not a ZIP archive: " + e.what() + ")");
  }
  TResultsFileContent content;
  std::vector<std::string> names = zip.MemberNames();
  bool plain = false, encrypted = false;
  for (const std::string& name : names) {
    if (Same(name, "content.xml"))
      plain = true;
    else if (Same(name, "scontent.xml"))
      encrypted = true;
    else {
      // Whatever is not a document counts as a picture, whatever its type: content.xml and a.png
      // give one entry, a.png.
      std::string picture;
      zip.ExtractToStream(name, picture);
      content.Pictures.emplace_back(name, std::move(picture));
    }
  }
  // The plain document wins: with both members present the key is ignored and Encrypted stays
  // false.
  if (plain) {
    zip.ExtractToStream("content.xml", content.Document);
  } else if (encrypted) {
    content.Encrypted = true;
    // Tested ahead of decryption so that a missing key gets its own message, apart from that of a
    // wrong one.
    if (!authorKeyPem)
      throw std::runtime_error(path +
                               ": the results are encrypted; give the author's private key "
                               "with --key (author.pem from nimbrel-pack keygen)");
    std::string envelope;
    zip.ExtractToStream("scontent.xml", envelope);
    try {
      content.Document = DecryptEnvelope(envelope, *authorKeyPem);
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ": the results cannot be decrypted with this key (" +
                               e.what() + "); give the private key of the author they were " +
                               "saved for, or check that the file is not damaged");
    }
  } else {
    throw std::runtime_error(path +
                             ": not a results file (it holds neither content.xml nor "
                             "scontent.xml)");
  }
  return content;
}

}  // namespace nimbrel
