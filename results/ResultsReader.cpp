/*
 * Turns a results file into its XML document together with a verdict on its seal. The path leads
 * from disk to bytes, through the ZIP archive to one document member, then to the seal check and,
 * for an encrypted member, decryption with the author's key. Unusable files and failed decryption
 * end in exceptions whose messages name the path, while a missing, unchecked or broken seal is
 * only recorded in the result. The document comes out in the encoding it was stored in; the
 * conversion to UTF-8 is a separate step for the caller.
 */
#include "results/ResultsReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <memory>
#include <stdexcept>

#include "crypto/AuthorKeys.h"
#include "crypto/Seal.h"
#include "package/StreamZip.h"
#include "util/FileTools.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {
bool Same(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}
}  // namespace

std::string ResultsDocumentUtf8(const std::string& document) {
  const std::string bom = "\xEF\xBB\xBF";
  // A UTF-8 byte-order mark settles the encoding, so the rest is returned without being parsed;
  // malformed XML behind the mark is not noticed here.
  if (document.rfind(bom, 0) == 0) return document.substr(bom.size());
  // The smart pointer frees the tree on each way out, the throws included. XML_PARSE_NONET keeps
  // the parser from fetching anything over the network that the document refers to.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), "results.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!doc) throw std::runtime_error("not a results document: the XML does not parse");
  // UTF-16 shows by its byte-order mark or by the zero byte beside the first "<"; the
  // declaration names any other encoding, and may even name UTF-8 for UTF-16 bytes.
  const bool utf16 = document.size() >= 2 && (document[0] == '\0' || document[1] == '\0' ||
                                              document.compare(0, 2, "\xFF\xFE") == 0 ||
                                              document.compare(0, 2, "\xFE\xFF") == 0);
  // Null when no encoding is known, which in XML without a byte-order mark means UTF-8. The string
  // belongs to the tree. A document already in UTF-8 is returned byte for byte, while one declared
  // as windows-1251, for example, goes on to be written anew.
  const char* declared = reinterpret_cast<const char*>(doc->encoding);
  if (!utf16 &&
      (!declared || strcasecmp(declared, "UTF-8") == 0 || strcasecmp(declared, "UTF8") == 0))
    return document;
  xmlChar* out = nullptr;
  int size = 0;
  // Writing the tree out also puts UTF-8 into the XML declaration, so the text and what it says of
  // itself agree. The buffer is libxml's and has to go back through xmlFree once it is copied.
  xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
  if (!out) throw std::runtime_error("the results document cannot be written in UTF-8");
  std::string text(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
  xmlFree(out);
  return text;
}

std::string ReadFileOrFail(const std::string& path) {
  TReadResult r = ReadRegularFile(path);
  if (r.Bytes) return std::move(*r.Bytes);
  if (r.Problem == "is a folder")
    throw std::runtime_error(path +
                             ": is a folder; give a results file (.qlm), or give the "
                             "folder to table");
  if (r.Problem == "no such file")
    throw std::runtime_error(path + ": no such file; give the path of a results file (.qlm)");
  // A prefix test for the remaining kinds of non-file. "is a folder" begins the same way, so its
  // own case has to come before this one to give its more helpful message.
  if (r.Problem.rfind("is ", 0) == 0)
    throw std::runtime_error(path + ": " + r.Problem +
                             ", so it is no results file; give a .qlm file");
  throw std::runtime_error(path + ": cannot be read (" + r.Problem +
                           "); check that it is a file you may read");
}

namespace {
// The key as read from its PEM text, kept per thread: reading a PEM key costs far more than
// decrypting one results file, and OpenSSL's decoders take locks that readers in several
// threads would queue on.
const TRsaKey& ParsedKey(const std::string& pem) {
  thread_local std::string lastPem;
  thread_local std::optional<TRsaKey> key;
  // A failed parse leaves the key empty while lastPem still holds the earlier text; testing the
  // key as well makes the next call parse again, even for that earlier text.
  if (!key || pem != lastPem) {
    key.reset();
    key.emplace(TRsaKey::FromPrivateKeyPem(pem));
    lastPem = pem;
  }
  // The reference holds until the same thread calls with a different PEM text, which replaces the
  // key.
  return *key;
}
}  // namespace
std::optional<std::string> TSealKeys::Find(const std::string& id) const {
  for (const std::string& folder : Folders) {
    TReadResult r = ReadRegularFile(folder + "/" + id + ".key", 4096);
    if (!r.Bytes) continue;
    // The file name alone is not enough: the id computed from the key inside must match too. An
    // unreadable, malformed or misnamed file is passed over and the next folder gets its turn, so
    // the first folder with a matching key wins.
    if (auto key = ReadSealKeyText(*r.Bytes); key && SealKeyId(*key) == id) return key;
  }
  return std::nullopt;
}

// "keys/author.pem" gives "keys/seals", and a bare "author.pem" gives "seals" in the current
// folder.
std::string SealsBesideKey(const std::string& keyPath) {
  size_t slash = keyPath.rfind('/');
  return slash == std::string::npos ? "seals" : keyPath.substr(0, slash + 1) + "seals";
}

// The member is taken as stored in the archive, so for encrypted results the seal covers the
// encrypted bytes and can be checked without the author's key.
TSealCheck CheckSeal(const std::optional<std::string>& sealText, const std::string& documentMember,
                     const TSealKeys& keys) {
  if (!sealText)
    return {TSealState::None,
            "no seal: the copy that saved the results carried no seal key, or the seal was "
            "taken out"};
  // Parsed before the folders are looked at, so a damaged seal counts as broken even when no seal
  // keys were given.
  auto seal = ParseSeal(*sealText);
  if (!seal)
    return {TSealState::Broken, "seal broken: the seal in the file is damaged or made by hand"};
  if (keys.Folders.empty())
    return {TSealState::Unchecked,
            "seal not checked: give --key from your keys folder (its seals/ holds the seal "
            "keys) or --seals DIR"};
  auto key = keys.Find(seal->KeyId);
  if (!key) {
    std::string where;
    for (const std::string& f : keys.Folders)
      where += (where.empty() ? "" : " or ") + f;
    return {TSealState::Unchecked,
            "seal not checked: its key " + seal->KeyId + ".key is not in " + where};
  }
  if (!SealMatches(documentMember, *key, *seal))
    return {TSealState::Broken,
            "seal broken: the results were changed after the player saved them"};
  return {TSealState::Valid, "seal valid"};
}

TResultsFileContent OpenResultsFile(const std::string& path,
                                    const std::optional<std::string>& authorKeyPem,
                                    bool withPictures, const TSealKeys& seals) {
  // The path goes along only for use in messages; the archive is read from the bytes.
  return ReadResultsArchive(ReadFileOrFail(path), path, authorKeyPem, withPictures, seals);
}

TResultsFileContent ReadResultsArchive(const std::string& bytes, const std::string& path,
                                       const std::optional<std::string>& authorKeyPem,
                                       bool withPictures, const TSealKeys& seals) {
  TStreamUnZip zip;
  try {
    zip.OpenStream(bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": not a results file (not a ZIP archive: " + e.what() + ")");
  }
  const std::string damaged = "; the file is damaged, get an undamaged copy of it";
  // Adds the path and the advice about damage to whatever the ZIP reader reports.
  auto extract = [&](const std::string& name) {
    std::string member;
    try {
      zip.ExtractToStream(name, member);
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ": " + e.what() + damaged);
    }
    return member;
  };
  TResultsFileContent content;
  bool plain = false, encrypted = false;
  std::optional<std::string> seal;
  // The document members are only noted here and extracted once it is certain that exactly one
  // kind is present. Any other member except the seal counts as a picture, whatever its type.
  for (const std::string& name : zip.MemberNames()) {
    if (Same(name, "content.xml"))
      plain = true;
    else if (Same(name, "scontent.xml"))
      encrypted = true;
    else if (Same(name, kSealMember))
      seal = extract(name);
    else if (withPictures)
      content.Pictures.emplace_back(name, extract(name));
  }
  if (!plain && !encrypted)
    throw std::runtime_error(path +
                             ": not a results file (it holds neither content.xml nor "
                             "scontent.xml)");
  // The player writes one or the other; with both, which one counts is anybody's guess, and
  // a plain one beside the encrypted one would be read without the key.
  if (plain && encrypted)
    throw std::runtime_error(path +
                             ": holds both a plain (content.xml) and an encrypted "
                             "(scontent.xml) results document; the player writes only one, "
                             "so the file has been put together by hand and is not read");
  // The ZIP reader gives nothing for a member it cannot inflate.
  std::string document = extract(plain ? "content.xml" : "scontent.xml");
  if (document.empty())
    throw std::runtime_error(path + ": the results document in it is empty" + damaged);
  // Has to come before the document is moved or decrypted, since the seal is compared with the
  // stored bytes. A broken seal does not stop the reading; the caller decides what to do with it.
  content.Seal = CheckSeal(seal, document, seals);
  try {
    CheckXmlAttributeBound(document, "the results document");
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  if (plain) {
    if (authorKeyPem)
      content.Warnings.push_back(
          path +
          ": the results are not encrypted, although --key was given: anybody could "
          "have written or changed them");
    content.Document = std::move(document);
    return content;
  }
  content.Encrypted = true;
  if (!authorKeyPem)
    throw std::runtime_error(path +
                             ": the results are encrypted; give the author's private key "
                             "with --key (author.pem from nimbrel-pack keygen)");
  try {
    // The key is parsed inside the try as well, so an unreadable PEM text ends in the same message
    // as a key that does not fit.
    content.Document = DecryptEnvelope(document, ParsedKey(*authorKeyPem));
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": the results cannot be decrypted with this key (" + e.what() +
                             "); give the private key of the author they were " +
                             "saved for, or check that the file is not damaged");
  }
  try {
    // The earlier check saw only the encrypted envelope; the decrypted text is new input and needs
    // its own.
    CheckXmlAttributeBound(content.Document, "the results document");
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  return content;
}

}  // namespace nimbrel
