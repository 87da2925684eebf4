// nimbrel-pack check FILE: reads an XTF test document exactly as the player reads the
// decrypted one (the same DTD resolver, DTD check and model), and reports the outcome.
#include <cstdio>
#include <iostream>

#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/PackageBuilder.h"
#include "package/StreamZip.h"
#include "package/TestParser.h"
#include "tools/pack/Commands.h"
#include "util/FileTools.h"

namespace nimbrel::pack {

namespace {

// The model of the last test checked, left to the end of the process: tearing a large
// model down piece by piece costs a good share of the check.
TTestDoc* gChecked = nullptr;

}  // namespace

int Check(const TArgs& args) {
  if (args.size() != 1 || args[0].empty())
    throw cli::EUsageError(args.empty() ? "no file given" : "expected exactly one file");
  // The player reads the test from a package member, which can never be larger.
  TReadResult read = ReadRegularFile(args[0], kMaxZipMemberSize);
  if (!read.Bytes) {
    std::cerr << "nimbrel-pack check: cannot read " << args[0] << ": " << read.Problem << "\n";
    return kExitFailure;
  }
  const std::string& bytes = *read.Bytes;
  // The result is written once the tree of a large test is freed: a buffer of its own keeps
  // the allocator from sorting all of that memory for the buffer it would allocate then.
  static char outBuffer[BUFSIZ];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  TTestParserObj parser;
  gChecked = new TTestDoc;
  TTestDoc& test = *gChecked;
  try {
    TDtdResolver resolver(parser);
    test.Clear();
    parser.ParseTest(bytes, test);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return kExitFailure;
  }
  for (const std::string& warning : TestWarnings(test))
    std::cerr << "nimbrel-pack: warning: " << args[0] << ": " << warning << "\n";
  std::cout << "OK: " << test.Questions.Count() << " questions, " << test.Sections.Count()
            << " sections, " << test.Messages.Count() << " messages\n";
  return kExitOk;
}

}  // namespace nimbrel::pack
