#ifndef TOOLS_LUMORA_FORMATNAMES_H
#define TOOLS_LUMORA_FORMATNAMES_H

// The format name lumora info prints for an image: the engine's own name
// where it has one, else the host's short name of the image's codec.

#include <string>

namespace Lumora {
class ImbraImage;
class ImbraImageEngine;
} // namespace Lumora

std::string formatName(Lumora::ImbraImageEngine& engine, const Lumora::ImbraImage& image);

#endif
