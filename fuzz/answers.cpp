// The text question's masks and the number question's ranges: the first line of the input
// is the right attribute, the rest the test taker's input. A mask without escapes accepts
// its own text; a single number accepts itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "questions/NumberQuest.h"
#include "questions/TextQuest.h"
#include "util/TextTools.h"

using namespace nimbrel;

// The input is split at its first line feed: "a*" before it and "abc" after it make the mask and
// the typed text. Without a line feed all of it is the right attribute and the typed text is
// empty. A right attribute that throws ends only its own block; a failed check aborts, so the
// catch cannot hide it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t nl = bytes.find('\n');
  std::string right = bytes.substr(0, nl);
  std::string input = nl == std::string::npos ? std::string() : bytes.substr(nl + 1);

  {
    auto q = TTextQuest::Create();
    auto& quest = static_cast<TTextQuest&>(*q);
    TAnswer& answer = quest.NewAnswer();
    answer.Rating = 1;
    try {
      answer.SetRight(right);
      const std::string own = Trim(right);
      for (int pass = 0; pass < 2; ++pass) {
        answer.Input = pass == 0 ? input : own;
        bool empty = false;
        bool match = quest.MatchAnswer(answer, empty);
        // Only the second pass has a known outcome. Text that changes on its way through code
        // points, such as malformed UTF-8, is left out, since it need not match itself.
        if (pass == 1 && right.find('\\') == std::string::npos && !own.empty() &&
            FromCodePoints(ToCodePoints(own)) == own)
          fuzz::Check(match, "a mask without escapes refuses its own text");
        bool complete = false;
        int32_t rating = 0;
        quest.CalcRating(rating, complete);
      }
    } catch (const std::exception&) {
    }
  }
  {
    auto q = TNumberQuest::Create();
    auto& quest = static_cast<TNumberQuest&>(*q);
    TAnswer& answer = quest.NewAnswer();
    answer.Rating = 1;
    try {
      answer.SetRight(right);
      for (int pass = 0; pass < 2; ++pass) {
        answer.Input = pass == 0 ? input : right;
        bool notANumber = false;
        bool in = quest.InRange(answer, notANumber);
        // "5" must lie in its own range; "1..5" and text that does not convert to a number promise
        // nothing here.
        if (pass == 1 && right.find("..") == std::string::npos && TextToNumber(right))
          fuzz::Check(in, "a single number is not in its own range");
        bool complete = false;
        int32_t rating = 0;
        quest.CalcRating(rating, complete);
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
