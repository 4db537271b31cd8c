#pragma once
// A scene file as the editor holds it: the JSON document itself, edited in place, so a save keeps
// every key, order and value the editor did not touch. Objects are found by their path in the
// scene ("Track/Markers"), as the engine names them: an entry's "name", a placed template's file
// name, else "GameObject".
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rv {

using ojson = nlohmann::ordered_json;

// A command that cannot be carried out; the message says why, for the designer.
class EditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace scene_doc {

// The name the engine gives the object an entry builds.
std::string entryName(const ojson& entry);

// The entry at `path`. Throws EditError naming the first part that does not resolve, with the
// names that stand there, or when the path runs into a placed template (whose objects live in the
// template's own file).
ojson& entry(ojson& doc, const std::string& path);
const ojson* findEntry(const ojson& doc, const std::string& path);

// The list an entry's children live in (made when missing), and a direct child by name.
ojson& children(ojson& entry);
ojson* child(ojson& entry, const std::string& name);

// The first component entry of `type` on an entry, or null.
ojson* component(ojson& entry, const std::string& type);

// Every object path of the document, depth first, in file order.
std::vector<std::string> paths(const ojson& doc);

// "x, y, z" of an entry's pose key, with defaults when the key is missing.
void readVec3(const ojson& entry, const char* key, float out[3], float fallback);

}  // namespace scene_doc
}  // namespace rv
