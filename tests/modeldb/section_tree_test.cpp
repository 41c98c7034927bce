/*
 * Parses short texts and compares the resulting trees with one-line outlines, so that a table row
 * shows both the input and the whole tree. Many inputs are malformed, and their outlines pin down
 * what the parser keeps. Outline calls itself for each level, so the test of great depth follows
 * the child links in a loop instead.
 */
#include "modeldb/section_tree.h"

#include <gmock/gmock.h>

#include "base/text.h"

namespace ulvermon {
namespace {

// The children of an element as name[key=value]'text'(children), separated by blanks.
std::string Outline(const DatSectionTree::Element& parent) {
  std::string out;
  for (const auto* element = parent.firstChild; element; element = element->nextSibling) {
    out += (out.empty() ? "" : " ") + ToUtf8(element->name);
    for (const auto& [name, value] : element->attributes) out += "[" + ToUtf8(name) + "=" + ToUtf8(value) + "]";
    if (!element->text.empty()) out += "'" + ToUtf8(element->text) + "'";
    if (element->firstChild) out += "(" + Outline(*element) + ")";
  }
  return out;
}

std::string OutlineOf(std::string_view text) {
  DatSectionTree tree;
  tree.Parse(Widen(text));
  return Outline(tree.Root());
}

TEST(SectionTree, ReadsTheGrammarAndSkipsWhatFitsNowhere) {
  // A closing tag ends the innermost open element whatever its name, so </other> closes b. One
  // that finds nothing open ends the parse, as does a null character, and what follows is lost.
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"", ""},
      {R"(<M><Device ModelID="10" ModelName="alpha"/></M>)", "M(Device[ModelID=10][ModelName=alpha])"},
      {R"(<a Type=MSW-1_x b = " <x> / y " c=""/><b/>)", "a[Type=MSW-1_x][b= <x> / y ][c=] b"},
      {"<a>one two<b/></a>", "a'two'(b)"},
      {"<a><b></other><c/></a><d/>", "a(b c) d"},
      {"<a/></a><b/>", "a"},
      {"<!-- <x> <a/> --><b/>", "a b"},
      {R"(<!-- "> <a/>" --><b/>)", "b"},
      {R"(<?xml version="1.0"?><M><Device/></M>)", "xml[version=1.0](M(Device))"},
      {"<a lone k=v last><b/></a>", "a[k=v](b)"},
      {"<a k=><b/></a>", "a(b)"},
      {"<a k==v><b/>", "a b"},
      {"<a <b/><c/>", "a c"},
      {"<<a/><=><b/>", "b"},
      {"<a><b k=v", "a(b[k=v])"},
      {R"(<a k="never closed/><b/>)", "a"},
      {std::string_view("<a/>\0<b/>", 9), "a"},
  };
  for (const auto& [text, outline] : kCases) EXPECT_EQ(OutlineOf(text), outline) << text;
}

TEST(SectionTree, CutsLongWordsAndSkipsTheirRest) {
  const std::string kept(259, 'x');
  const std::string word = kept + "yyy";
  // The k=v shows that reading resumes correctly after the skipped yyy.
  EXPECT_EQ(OutlineOf("<" + word + " " + word + "=\"" + word + "\" k=v/>"), kept + "[" + kept + "=" + kept + "][k=v]");
}

TEST(SectionTree, ParsesAndFreesAnyDepth) {
  // Parsing or freeing that recursed once for each level would be likely to exhaust the stack at
  // this depth.
  constexpr size_t kDepth = 300'000;
  std::u16string text;
  for (size_t i = 0; i < kDepth; ++i) text += u"<a>";
  DatSectionTree tree;
  tree.Parse(text);
  size_t depth = 0;
  for (const auto* element = tree.Root().firstChild; element; element = element->firstChild) ++depth;
  EXPECT_EQ(depth, kDepth);

  tree.Parse(u"<b/>");
  EXPECT_EQ(Outline(tree.Root()), "b");
}

}  // namespace
}  // namespace ulvermon
