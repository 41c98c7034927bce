#include "modeldb/section_tree.h"

#include <algorithm>

namespace ulvermon {
namespace {

using Element = DatSectionTree::Element;

enum class Token { Open, Close, Word, Equals, Slash, Bang, End };

constexpr bool IsNameCharacter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

class Tokenizer {
 public:
  explicit Tokenizer(std::u16string_view text) : rest_(text) {}

  Token Next() {
    while (!rest_.empty()) {
      const char16_t c = rest_.front();
      if (IsNameCharacter(c)) return ReadName();
      rest_.remove_prefix(1);
      switch (c) {
        case u'<':
          return Token::Open;
        case u'>':
          return Token::Close;
        case u'=':
          return Token::Equals;
        case u'/':
          return Token::Slash;
        case u'!':
          return Token::Bang;
        case u'"':
          return ReadQuoted();
        default:
          break;  // only separates tokens
      }
    }
    return Token::End;
  }

  void SkipPastClose() {
    Token token = Next();
    while (token != Token::Close && token != Token::End) token = Next();
  }

  // The text of the last Token::Word.
  std::u16string_view Word() const { return word_.substr(0, DatSectionTree::kMaxWordLength); }

 private:
  Token ReadName() {
    word_ = {rest_.begin(), std::ranges::find_if_not(rest_, IsNameCharacter)};
    rest_.remove_prefix(word_.size());
    return Token::Word;
  }

  Token ReadQuoted() {
    const size_t quote = rest_.find(u'"');
    if (quote == std::u16string_view::npos) {
      rest_ = {};
      return Token::End;
    }
    word_ = rest_.substr(0, quote);
    rest_.remove_prefix(quote + 1);
    return Token::Word;
  }

  std::u16string_view rest_;
  std::u16string_view word_;
};

// Returns the token that ended the list.
Token ReadAttributes(Tokenizer& tokens, Element& element) {
  Token token = tokens.Next();
  while (token == Token::Word) {
    const std::u16string_view name = tokens.Word();
    token = tokens.Next();
    if (token != Token::Equals) continue;
    token = tokens.Next();
    if (token != Token::Word) break;
    element.attributes.push_back({std::u16string(name), std::u16string(tokens.Word())});
    token = tokens.Next();
  }
  return token;
}

// Keeps the elements whose content is being read on a stack of its own, where a file cannot overflow it.
class Parser {
 public:
  Parser(std::u16string_view text, Element& root, std::deque<Element>& store)
      : tokens_(text), store_(store), open_{{&root, nullptr}} {}

  void Run() {
    while (!open_.empty()) {
      const Token token = tokens_.Next();
      if (token == Token::End) return;
      if (token == Token::Word) open_.back().element->text = tokens_.Word();
      if (token == Token::Open) ReadTag();
    }
  }

 private:
  struct OpenElement {
    Element* element;
    Element* lastChild;
  };

  void ReadTag() {
    const Token token = tokens_.Next();
    if (token == Token::Word) ReadStartTag();
    if (token == Token::Slash || token == Token::Bang) tokens_.SkipPastClose();
    if (token == Token::Slash) open_.pop_back();
  }

  void ReadStartTag() {
    Element& element = AppendChild(tokens_.Word());
    const Token token = ReadAttributes(tokens_, element);
    if (token == Token::Slash) tokens_.SkipPastClose();
    if (token == Token::Close) open_.push_back({&element, nullptr});
  }

  Element& AppendChild(std::u16string_view name) {
    Element& child = store_.emplace_back();
    child.name = name;
    OpenElement& parent = open_.back();
    (parent.lastChild ? parent.lastChild->nextSibling : parent.element->firstChild) = &child;
    parent.lastChild = &child;
    return child;
  }

  Tokenizer tokens_;
  std::deque<Element>& store_;
  std::vector<OpenElement> open_;
};

}  // namespace

void DatSectionTree::Clear() {
  root_ = {};
  elements_.clear();
}

void DatSectionTree::Parse(std::u16string_view text) {
  Clear();
  Parser(text.substr(0, text.find(u'\0')), root_, elements_).Run();
}

std::optional<std::u16string_view> DatSectionTree::GetValue(const Element& element, std::u16string_view name) {
  const auto found = std::ranges::find(element.attributes, name, &Attribute::name);
  if (found == element.attributes.end()) return std::nullopt;
  return found->value;
}

const Element* DatSectionTree::FindNextSibling(const Element& parent, std::u16string_view name, const Element* after) {
  const Element* element = after ? after->nextSibling : parent.firstChild;
  while (element && element->name != name) element = element->nextSibling;
  return element;
}

}  // namespace ulvermon
