#include "imbra/codec/ImageFormatCodec.h"

#include <cstdlib>
#include <cstring>

#include "imbra/core/Geometry.h"

namespace Imbra {

namespace {

// The decimal value of the text, 0 for a text that does not start with a
// number (the "yyyy" placeholders of some version texts).
int decimal(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

} // namespace

bool ImageFormatCodec::isCompatible(const DataModel& model, const Size& size) const
{
    return isCompatibleDataModel(model, Size(size.width, size.height));
}

void ImageFormatCodec::parseCodecVersion(const char* versionText, int& major, int& minor, int& build)
{
    major = minor = build = 0;
    if (!versionText)
        return;
    // Field 1 is empty and fields 2 and 3 hold the interface version: the
    // codec's numbers start behind the third comma.
    const char* at = std::strchr(versionText, ',');
    for (int i = 0; at && i < 2; ++i)
        at = std::strchr(at + 1, ',');
    int* fields[3] = {&major, &minor, &build};
    for (int* field : fields) {
        if (!at)
            return;
        *field = decimal(at + 1);
        at = std::strchr(at + 1, ',');
    }
}

void ImageFormatCodec::interfaceApiVersion(int& major, int& minor)
{
    major = decimal("6");
    minor = decimal("0");
}

int FormatCodecApiVersionInterface::majorVersion() const { return decimal("6"); }
int FormatCodecApiVersionInterface::minorVersion() const { return decimal("0"); }

} // namespace Imbra
