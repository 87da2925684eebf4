#include "host/PageRewrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace nimbrel::web;

namespace {

// A large page is read without holding its whole tree; it must be served exactly as the page
// read whole, offering the same.
void ExpectFoldedAlike(const std::string& html, const std::string& what, size_t batch = 64) {
  const TPrefixes p = DefaultPrefixes();
  const TFolding never{std::numeric_limits<size_t>::max()}, always{0, batch};
  for (bool script : {true, false}) {
    TServedPage whole = PreparePage(html, p, 12, script, never);
    TServedPage folded = PreparePage(html, p, 12, script, always);
    ASSERT_EQ(folded.Html, whole.Html) << what;
    EXPECT_EQ(folded.Targets.Commands, whole.Targets.Commands) << what;
    EXPECT_EQ(folded.Targets.Links, whole.Targets.Links) << what;
    EXPECT_EQ(folded.Targets.Answers, whole.Targets.Answers) << what;
    EXPECT_EQ(folded.Targets.Resources, whole.Targets.Resources) << what;
    std::string moved = html;
    EXPECT_EQ(PreparePage(std::move(moved), p, 12, script, always).Html, whole.Html) << what;
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

}  // namespace

// Blocks many enough to be folded at every depth, with what the HTML parser treats by
// context: blanks between elements, elements it closes or opens itself, text of scripts and
// styles, comments before the last child, addresses the writer escapes.
TEST(PageFolding, ServedAsThePageReadWhole) {
  const std::string blocks[] = {
      "<section class=\"q\"><hr><div><img src=\"http://testres.invalid/a b.gif\" alt=\"x\"> "
      "<h3>Q</h3></div><div><p>Question <b>1</b>: which?</p>\n</div><a "
      "href=\"http://cmd.invalid/lastreport\">r</a></section>",
      "<p>one<p>two<li>three<b>bold<p>para</b> tail",
      "<b>x</b> <i>y</i>\n<!-- note --> <span>z</span>  ",
      "<table><tr><td>a<td>b<tr><th>c</table>text after",
      "<ul><li>a<li>b<ul><li>c</ul></li></ul>",
      "<form action=\"http://cmd.invalid/testinput?a=1&amp;b=%3C\"><input type=\"radio\" "
      "name=\"ANSW/7\"><select name=\"ANSW/8\"><option>1<option>2</select>"
      "<textarea name=\"answ/9\">t &lt; u</textarea><button formaction=\"http://cmd.invalid/skip\" "
      "name=\"CMD/SKIP\">s</button></form>",
      "<script>if (a < b && c > d) x = '</p>';</script><style>p>b{color:red}</style>",
      "<pre>\n  kept\n\tblanks </pre><div>  </div> <div>\u043a\u0438\u0440 &amp; &#13;</div>",
      "<img src=\"http://testres.invalid/./pics/../\u043a.gif\"><a name=\" x y\" "
      "href=\"https://example.invalid/a b\">e</a><a href=\"#top\">t</a>",
      "<div><b><p>bold paragraph</p></b></div><br>b</br><DIV CLASS=X>upper</DIV>",
      "<!-- a --><!-- b --><p>after comments</p><!-- c -->",
      "text at the body level <em>em</em>",
  };
  const std::string head =
      "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=utf-8\"><title>t</title><style>b{}</style></head><body>";
  const std::string tail = "</body></html>";
  for (const std::string& block : blocks) {
    ExpectFoldedAlike(head + Repeat(block, 150) + tail, block);
    ExpectFoldedAlike(
        head + "<main><div>" + Repeat("<div>" + block + "</div>", 150) + "</div></main>" + tail,
        "nested " + block);
    ExpectFoldedAlike(head + Repeat(block + "\n", 100) + tail, "with line ends " + block);
  }
  // All of them, interleaved.
  std::string all;
  for (int i = 0; i < 40; ++i)
    for (const std::string& block : blocks)
      all += "<div class=\"g\">" + block + "</div>\n";
  ExpectFoldedAlike(head + all + tail, "all blocks");
  // No head or body of its own, and no root at all.
  ExpectFoldedAlike(Repeat("<p>a<b>b</b></p>", 200), "no html element");
  ExpectFoldedAlike(Repeat("plain text ", 100), "text only");
  ExpectFoldedAlike("", "empty");
}

// Tag soup, reproducibly random: unclosed, misnested and stray end tags at any depth.
TEST(PageFolding, TagSoupServedAsThePageReadWhole) {
  // Pieces between bars; whole elements and runs of end tags among them, so that parents
  // have many children.
  const std::string all =
      "<div>|</div>|<p>|</p>|<b>|</b>|<i>|</i>|<li>|<ul>|</ul>|<table>|<tr>|<td>|</table>|<br>|"
      "<hr>| |\n|text|&amp;|<!--c-->|<span>|</span>|<form action=\"http://cmd.invalid/f\">|"
      "</form>|<input name=\"ANSW/1\">|<a href=\"http://cmd.invalid/go\">|</a>|"
      "<img src=\"http://testres.invalid/p.gif\">|<script>x<y</script>|<pre>|</pre>|<option>|"
      "<select>|</select>|<h3>|</h3>|<body>|</body>|<head>|<title>t</title>|<html lang=\"x\">|"
      "<span>s</span>|<i>i</i> |<a href=\"http://cmd.invalid/c\">c</a>|<div>d</div>|<p>p</p>|"
      "<span>s</span>|<i>i</i> |<a href=\"http://cmd.invalid/c\">c</a>|<div>d</div>|<p>p</p>|"
      "<img "
      "src=\"http://testres.invalid/q.gif\">|</div></div></p></b></i></span></table></ul></form></"
      "a>|"
      "</div></div></p></b></i></span></table></ul></form></a>";
  std::vector<std::string> pieces;
  for (size_t from = 0;;) {
    const size_t bar = all.find('|', from);
    pieces.push_back(all.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  std::mt19937 random(20261230);
  for (int round = 0; round < 60; ++round) {
    std::string html = round % 2 ? "<html><head><title>s</title></head><body>" : "";
    const int count = 500 + static_cast<int>(random() % 3000);
    for (int i = 0; i < count; ++i)
      html += pieces[random() % pieces.size()];
    // Folded a few nodes at a time: soup nests deep and seldom has many siblings.
    ExpectFoldedAlike(html, "soup round " + std::to_string(round), 1 + round % 3);
  }
}
