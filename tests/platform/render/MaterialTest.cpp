/*
 * Gives MaterialLibrary::Parse broken texts and checks that each throws a LoadError whose message
 * starts with the file and, for a fault inside the object, the path to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/render/Material.h"

using namespace td;

TEST(MaterialTest, BrokenMaterialsAreRefusedNamingTheFileAndThePlace)
{
    // 1e999 is too large even for a double, so it fails as JSON. 1e300 fits a double but not a
    // float, so it gets as far as the range check.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"colour": [1e999, 0, 0]})", "Materials/Wood.json: not valid JSON ("},
        {R"({"colour": [1e300, 0, 0]})", "Materials/Wood.json: /colour/0: number out of range"},
        {R"({"colour": [0, 0, -1e39]})", "Materials/Wood.json: /colour/2: number out of range"},
        {R"({"colour": [1, 0]})", "Materials/Wood.json: /colour: expected [r, g, b] or [r, g, b, a]"},
        {R"({"colour": [1, 0, 0],})", "Materials/Wood.json: not valid JSON ("},
        {R"({"shiny": true})", "Materials/Wood.json: /shiny: unknown key"},
        {R"([1, 2])", "Materials/Wood.json: expected an object"},
    };
    for (const auto& c : cases) {
        try {
            MaterialLibrary::Parse(c.json, "Wood", "Materials/Wood.json");
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const LoadError& e) {
            // Searching backwards from position 0 can match only at the start, so whatever follows
            // the expected beginning is left open.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.json << ": " << e.what();
        }
    }
    // The largest colour a float holds is still a colour.
    EXPECT_EQ(MaterialLibrary::Parse(R"({"colour": [3.4e38, 0, 0.5]})", "Wood", "Materials/Wood.json")->Color().b, 0.5f);
}
