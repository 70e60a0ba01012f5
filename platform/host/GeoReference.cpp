/*
 * Turns a geo-reference into a line of five numbers and back. Both directions go through
 * NumberText, so a finite value written by GeoRefString reads back as the same double. The text
 * constructor collects the numbers first and assigns the members only once it has exactly five.
 */
#include "platform/host/GeoReference.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/host/NumberText.h"

namespace Lumora {

GeoReference::GeoReference() : x_(0), y_(0), scaleX_(1), scaleY_(1), rotation_(0) {}

GeoReference::GeoReference(double x, double y, double scaleX, double scaleY, double rotation)
    : x_(x), y_(y), scaleX_(scaleX), scaleY_(scaleY), rotation_(rotation)
{
}

GeoReference::GeoReference(const std::string& text) : GeoReference()
{
    std::istringstream words(text);
    std::vector<double> numbers;
    std::string word;
    while (words >> word) {
        double value = 0;
        // The count is tested before parsing: "1 2 3 4 5 6" throws here at the sixth word, while
        // "1 2 3" leaves the loop and throws below.
        if (numbers.size() == 5 || !parseNumberText(word, value))
            throw std::runtime_error("Not a geo-reference text: \"" + text + "\"");
        numbers.push_back(value);
    }
    if (numbers.size() != 5)
        throw std::runtime_error("Not a geo-reference text: \"" + text + "\"");
    x_ = numbers[0];
    y_ = numbers[1];
    scaleX_ = numbers[2];
    scaleY_ = numbers[3];
    rotation_ = numbers[4];
}

std::string GeoReference::GeoRefString() const
{
    return numberText(x_) + " " + numberText(y_) + " " + numberText(scaleX_) + " " + numberText(scaleY_) + " " +
           numberText(rotation_);
}

} // namespace Lumora
