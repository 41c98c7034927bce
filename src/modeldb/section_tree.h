#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvermon {

// The tagged elements of a model data file, in the file's order.
//
// The tree owns all elements in one flat store and the links between them own nothing, so neither parsing nor freeing
// recurses, however deep the file nests. Elements stay valid until the next Parse or Clear. Not thread-safe.
class DatSectionTree {
 public:
  // Longer names and values are cut.
  static constexpr size_t kMaxWordLength = 259;

  struct Attribute {
    std::u16string name;
    std::u16string value;
  };

  struct Element {
    std::u16string name;
    std::u16string text;  // the last word between the element's tags
    std::vector<Attribute> attributes;
    const Element* firstChild = nullptr;
    const Element* nextSibling = nullptr;
  };

  DatSectionTree() = default;
  DatSectionTree(const DatSectionTree&) = delete;
  DatSectionTree& operator=(const DatSectionTree&) = delete;

  void Clear();
  // Replaces the tree with that of the text up to its first NUL. No text is an error: what fits nowhere is skipped.
  void Parse(std::u16string_view text);

  // The nameless element whose children are the file's top-level elements.
  const Element& Root() const { return root_; }

  // The value of the element's first attribute of exactly that name.
  static std::optional<std::u16string_view> GetValue(const Element& element, std::u16string_view name);
  // The parent's first child of exactly that name, or the first that follows `after`; null when there is none.
  static const Element* FindNextSibling(const Element& parent, std::u16string_view name,
                                        const Element* after = nullptr);

 private:
  Element root_;
  std::deque<Element> elements_;
};

}  // namespace ulvermon
