// Reading what gdalinfo -json reports: the numbers of one of its arrays.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace lumora_test {

// Up to count numbers of the array after "key":[ in gdalinfo's JSON (for
// "size", "lowerLeft", "upperRight", ...); fewer when the array is missing
// or shorter.
inline std::vector<double> gdalinfoNumbers(const std::string& json, const std::string& key, int count)
{
    std::vector<double> numbers;
    const size_t at = json.find("\"" + key + "\":[");
    if (at == std::string::npos)
        return numbers;
    std::istringstream in(json.substr(at + key.size() + 4));
    for (int i = 0; i < count; ++i) {
        double value = 0;
        char separator = 0;
        if (!(in >> value))
            break;
        numbers.push_back(value);
        in >> separator;
    }
    return numbers;
}

} // namespace lumora_test
