// Documents embedded in the program and served to libxml2 by name: a
// schema's imports and includes are looked up here instead of on disk or the
// network. A URI is matched by its last path segment with every "." removed
// and case ignored (a URI ending in "types.xsd" is served by "typesxsd").
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qen {

// Adds or replaces an embedded document under the name.
void RegisterXmlResource(std::string_view AName, std::string AContent);
// Removes an embedded document; answers whether there was one.
bool UnregisterXmlResource(std::string_view AName);
// The document registered under the name, or null.
std::shared_ptr<const std::string> FindXmlResource(std::string_view AName);
// The resource name a URI is looked up by.
std::string XmlResourceNameOfUri(std::string_view AURI);

}  // namespace qen
