#pragma once
// Reader of the string-table XML: every element named "string", at any depth, is one entry; its
// "name" attribute is the id (empty when missing) and its inner text, with character and entity
// references decoded and whitespace kept, is the text. Entries come in document order; duplicates
// are kept, so the caller decides which one wins.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace td {

struct StringsXml {
    std::vector<std::pair<std::string, std::string>> entries;
    // Empty when the document parsed; otherwise what was wrong and where, and no entries.
    std::string error;

    bool Ok() const { return error.empty(); }

    static StringsXml Parse(std::string_view xml);
};

} // namespace td
