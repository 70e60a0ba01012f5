#pragma once
// A coordinate system built by QzCoordinateSystemFactory::Create: its code
// (the catalogue key, or for a system outside the catalogue the name its WKT
// gives) and its description.

#include <string>

#include "platform/coordsys/QzDisposable.h"

class QzCoordinateSystem : public QzDisposable {
public:
    QzCoordinateSystem(std::u16string code, std::u16string description)
        : m_code(std::move(code)), m_description(std::move(description))
    {}

    const std::u16string& GetCode() const { return m_code; }
    const std::u16string& GetDescription() const { return m_description; }

private:
    std::u16string m_code;
    std::u16string m_description;
};
