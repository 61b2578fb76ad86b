// Feeds arbitrary text to the string-table reader and uses every text it finds as a composite
// format: a broken or hostile strings file must leave an empty or partial table, never a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/StringsXml.h"
#include "services/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const td::StringsXml parsed = td::StringsXml::Parse(text);
    // A document that did not parse yields no entries at all, not the ones before the fault.
    if (!parsed.Ok() && !parsed.entries.empty()) __builtin_trap();

    static const std::vector<td::FormatArg> args{7, -12345, 2.5, 0.1f, "text", true, 4294967295u};
    for (const auto& [name, value] : parsed.entries) {
        td::StringTable::FormatComposite(value, args);
        td::StringTable::FormatComposite(name, {});
    }
    // The raw input as a format too: the texts reach the formatter unchanged from the files.
    td::StringTable::FormatComposite(text, args);
    return 0;
}
