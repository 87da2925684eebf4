// How a question writes itself into the run-state and report documents.
#include "questions/Question.h"
#include "util/TextTools.h"

namespace nimbrel {

namespace {

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + string.
std::string Attribute(const std::string& name, const std::string& value) {
  // The leading space lets attributes be chained straight after an element name or each other. The
  // value goes in unchanged, so text that needs escaping must arrive escaped.
  std::string out = " ";
  out += name;
  out += "=\"";
  out += value;
  out += '"';
  return out;
}

std::string Attribute(const std::string& name, int32_t value) {
  return Attribute(name, std::to_string(value));
}

}  // namespace

void TQuestion::WriteForRun(TLineList& lines) {
  WriteQuestion(lines, false);
}

void TQuestion::WriteForReport(TLineList& lines) {
  WriteQuestion(lines, true);
}

// Writes one question for both documents; report decides only whether answerElement gives an
// answ-output or an answ-input, so the structure around the answers stays the same.
void TQuestion::WriteQuestion(TLineList& lines, bool report) {
  lines.Add("<question-out" + Attribute("number", Number) + Attribute("id", Index) + ">");
  WriteSummary(lines);
  auto answerElement = [&](int32_t answer, int32_t display) {
    return report ? WriteAnswerOutput(answer, display) : WriteAnswerInput(answer, display);
  };
  if (FreeFormat) {
    lines.Add("<free-out>");
    // Gathered into one string so that the answers stand inline in the text. Order is not used
    // here: place numbers the links 1, 2, 3 as they occur in the body.
    std::string body;
    int32_t place = 0;
    for (int32_t i = 0; i < Content.Count(); ++i) {
      const TQuestContentItem& item = Content.Item(i);
      if (auto* str = dynamic_cast<const TStrItm*>(&item))
        body += str->Text;
      else if (auto* link = dynamic_cast<const TAnswLinkItm*>(&item))
        body += answerElement(link->AnswerIndex, ++place);
    }
    lines.Add(body);
    lines.Add("</free-out>");
  } else {
    lines.Add("<custom-out>");
    // TextPlacement 2 puts the question text before the answers and 3 after them; with another
    // value it is not written.
    if (TextPlacement == 2) WriteQuestionText(lines);
    // Layout packs two choices: 0 and 1 are horizontal, 2 and 3 vertical, and 1 and 3 put an
    // answer's text before its input.
    lines.Add("<answ-box" + Attribute("layout", Layout > 1 ? "vertical" : "horizontal") + ">");
    const bool textFirst = Layout == 1 || Layout == 3;
    // Walks the order that Prepare filled. The id stays the answer's own number while the display
    // number counts places, so with Order 2, 0, 1 the first item has id 2 and number 1.
    for (int32_t i = 0; i < Order.Count(); ++i) {
      const int32_t a = Order.Items(i);
      const TAnswer& answer = Answers.Item(a);
      lines.Add("<item>");
      auto writeText = [&] {
        if (!answer.HasText()) return;
        lines.Add("<answ-text>");
        lines.Add(answer.Text);
        lines.Add("</answ-text>");
      };
      if (textFirst) writeText();
      lines.Add(answerElement(a, i + 1));
      if (!textFirst) writeText();
      lines.Add("</item>");
    }
    lines.Add("</answ-box>");
    if (TextPlacement == 3) WriteQuestionText(lines);
    lines.Add("</custom-out>");
  }
  lines.Add("</question-out>");
}

std::string TQuestion::WriteAnswerInput(int32_t answerNumber, int32_t displayNumber) {
  std::string out = "<answ-input" + Attribute("type", GetTypeName()) +
                    Attribute("owner-id", Index) + Attribute("id", answerNumber) +
                    Attribute("number", displayNumber);
  if (ShowRightAnswers) {
    out += ' ';
    out += RightAttributes(answerNumber);
  }
  TAttributePairs pairs;
  if (GetInputAttributes(pairs))
    for (const auto& [name, value] : pairs)
      out += Attribute(name, value);
  TLineList content;
  // The return value, not the number of lines, chooses between an element with content and a
  // self-closed one.
  if (GetInputContent(content)) {
    out += ">";
    for (const std::string& line : content.Lines())
      out += line + "\r\n";
    out += "</answ-input>";
  } else {
    out += "/>";
  }
  return out;
}

std::string TQuestion::WriteAnswerOutput(int32_t answerNumber, int32_t displayNumber) {
  std::string out = "<answ-output" + Attribute("type", GetTypeName()) +
                    Attribute("owner-id", Index) + Attribute("id", answerNumber) +
                    Attribute("number", displayNumber);
  if (ShowRightAnswers) {
    out += ' ';
    out += RightAttributes(answerNumber);
  }
  out += '>';
  out += EscapeXml(Answers.Item(answerNumber).Input);
  out += "</answ-output>";
  return out;
}

std::string TQuestion::RightAttributes(int32_t answerNumber) {
  const TAnswer& answer = Answers.Item(answerNumber);
  const std::string v = EscapeXml(answer.Right);
  const int32_t kind = GetKindCode();
  std::string out = "right=\"";
  if (kind == KindCode(TQuestionKind::Single) || kind == KindCode(TQuestionKind::Check)) {
    // A choice answer with a right attribute counts as right only when that is "y" in either case;
    // without one, a positive Rating decides. An empty attribute and a Rating of 2 thus give
    // right="1".
    const bool right = !v.empty() ? LowerCase(Trim(v)) == "y" : answer.Rating > 0;
    out += right ? '1' : '0';
  } else {
    out += v;
  }
  out += '"';
  if (FixedRating == -1) out += Attribute("maxrating", answer.Rating);
  return out;
}

void TQuestion::WriteQuestionText(TLineList& lines) {
  lines.Add("<q-text>");
  lines.Add(Content.PlainText());
  lines.Add("</q-text>");
}

}  // namespace nimbrel
