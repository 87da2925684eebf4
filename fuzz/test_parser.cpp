// The test parser and the model it builds: any bytes as an XTF document; a test that parses
// is run in every mode, answered with what the document itself offers, and reported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/TestDoc.h"
#include "package/DtdResolver.h"
#include "package/TestParser.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TTestParserObj parser;
  TDtdResolver resolver(parser);
  TTestDoc test;
  try {
    parser.ParseTest(bytes, test);
  } catch (const std::exception&) {
    return 0;
  }
  for (int32_t mode = 0; mode < 3; ++mode) {
    try {
      test.Start(mode, mode - 1);
      // A few steps: answer every drawn question with its first answer, then skip, then tick.
      for (int step = 0; step < 4 && test.Running; ++step) {
        for (int32_t q = 0; q < test.Questions.Count(); ++q)
          test.BufferAnswer(std::to_string(q), "1", step % 2 ? "1" : "abc");
        if (step == 2)
          test.Skip();
        else
          test.Answer();
        test.Tick();
      }
      test.Stop("test-end");
      test.ShowRightAnswers = mode == 2;
      test.BuildReport();
    } catch (const std::exception&) {
      // Failures of the run are the shell's to show; they must only never crash.
    }
  }
  return 0;
}
