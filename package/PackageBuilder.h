#pragma once
// The author's side of the test package: checks a test and its settings exactly as the
// player reads them, and builds the package ZIP with both documents encrypted for the
// player copy's key pair and the pictures the test shows.
#include <memory>
#include <string>
#include <vector>

#include "engine/TestDoc.h"

namespace nimbrel {

struct TPackageInput {
  std::string Test;             // the XTF document's bytes
  std::string Settings;         // the player settings document's bytes
  std::string PictureFolder;    // where the pictures named by the test are read from
  std::string PlayerPublicKey;  // PUBLICKEYBLOB of the player copy's key pair
  std::string SealKey;          // the copy's seal key (crypto/Seal.h); none when empty
};

// Parses the test as the player does (with the built-in DTDs); throws the player's message.
void CheckTest(const std::string& test);
// The same, keeping the model built.
std::unique_ptr<TTestDoc> ParsedTest(const std::string& test);

// Reads the settings as the player does and checks that an encrypt-key is a usable public
// key and, when the player copy's public key is given, not that one; throws the player's
// message or one that names the fault.
void CheckSettings(const std::string& settings, const std::string& playerPublicKey = "");

// What the settings say about the results key: no results saved, results saved in the
// clear (no save-results/encrypt-key), an encrypt-key left empty, or a key given.
enum class TResultsKey { NotSaved, Clear, Empty, Given };
TResultsKey ResultsKeyRequest(const std::string& settings);
// The settings with the text of the encrypt-key the player reads (the first under a
// save-results, in document order) replaced by KEY; the rest of the document is kept.
// Fails when the settings have no such element or do not parse.
std::string WithResultsKey(const std::string& settings, const std::string& key);

// Questions nobody can answer: a choice question without answers is never complete, so a
// run that reaches it ends only by time or by closing. One line each.
std::vector<std::string> TestWarnings(const TTestDoc& test);

// What the player would silently read otherwise than the author meant: a test time or a
// rating level that is no whole number, a run mode it does not know. One line each.
std::vector<std::string> SettingsWarnings(const std::string& settings);

// The sources of the test's img elements, in document order, each once (ASCII letter case
// ignored, as package member names are).
std::vector<std::string> PictureNames(const std::string& test);

// The file of a picture named `name` inside `folder`. Names with "..", absolute names and
// names that resolve outside the folder (through links too) are refused, and so is a
// picture that does not exist or one named like a member of the package or of a results
// file that is not a picture (the documents, the seal key, the seal).
std::string PicturePath(const std::string& folder, const std::string& name);

// Checks both documents and returns the package: "scontent.xml" and "settings.xml" (each an
// envelope for the player key), the seal key (kSealKeyMember, an envelope too) when there is
// one, then every picture the test names.
std::string BuildPackage(const TPackageInput& input);

}  // namespace nimbrel
