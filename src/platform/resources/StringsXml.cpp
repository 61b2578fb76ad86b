#include "platform/resources/StringsXml.h"

#include <pugixml.hpp>

namespace td {

namespace {

// Pre-order walk below `root` without recursion: a deeply nested document must not exhaust the
// stack.
template <class F>
void ForEachDescendant(const pugi::xml_node& root, F&& visit)
{
    for (pugi::xml_node cur = root.first_child(); cur;) {
        visit(cur);
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur != root && !cur.next_sibling()) cur = cur.parent();
        if (cur == root) break;
        cur = cur.next_sibling();
    }
}

std::string InnerText(const pugi::xml_node& element)
{
    std::string text;
    ForEachDescendant(element, [&](const pugi::xml_node& n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    });
    return text;
}

} // namespace

StringsXml StringsXml::Parse(std::string_view xml)
{
    StringsXml result;
    pugi::xml_document doc;
    // Whitespace-only text belongs to an entry's text, so it must not be dropped.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), options);
    if (!parsed) {
        result.error = "offset " + std::to_string(parsed.offset) + ": " + parsed.description();
        return result;
    }
    if (!doc.document_element()) {
        result.error = "no root element";
        return result;
    }
    ForEachDescendant(doc, [&](const pugi::xml_node& n) {
        if (n.type() == pugi::node_element && std::string_view(n.name()) == "string")
            result.entries.emplace_back(n.attribute("name").value(), InnerText(n));
    });
    return result;
}

} // namespace td
