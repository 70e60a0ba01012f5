// Damaged copies of a valid file and the promise a codec keeps for each: it
// reads the file to the end or refuses it with the library's exception,
// never crashing, leaking or throwing anything else (the sanitizers watch).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"

namespace lumora_test {

// Every prefix of the bytes, and the bytes with each byte in turn set to each of the values.
inline std::vector<Bytes> damagedCopies(const Bytes& original, std::initializer_list<int> values)
{
    std::vector<Bytes> copies;
    for (size_t at = 0; at <= original.size(); ++at) {
        copies.emplace_back(original.begin(), original.begin() + static_cast<long>(at));
        if (at < original.size())
            for (int value : values) {
                copies.push_back(original);
                copies.back()[at] = static_cast<unsigned char>(value);
            }
    }
    return copies;
}

// Runs the call. The library's exception (thrown as a heap object) is a
// clean refusal and answers true, with its text in message; anything else
// thrown fails the test.
inline bool refusedCleanly(const std::function<void()>& call, const std::string& where,
                           std::string* message = nullptr)
{
    try {
        call();
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        if (message)
            *message = Imbra::utf8Text(e->message());
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << where << ": threw " << typeid(e).name() << " (" << e.what()
                      << ") instead of the library's exception";
        return true;
    } catch (...) {
        ADD_FAILURE() << where << ": threw something other than the library's exception";
        return true;
    }
    return false;
}

// Every frame of the file to its last row, with its palette and properties:
// what a caller may ask of a file it was given.
inline void readEveryFrame(Imbra::ReadImageFileInterface& file)
{
    const int frames = file.numberOfFrames();
    for (int index = 0; index < frames; ++index) {
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file.newFrame(index));
        if (!frame)
            continue;
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        const int paletteSize = frame->paletteSize();
        if (paletteSize > 0 && paletteSize <= 256) {
            std::vector<unsigned char> palette(static_cast<size_t>(paletteSize) * 3);
            frame->getPalette(paletteSize, palette.data());
        }
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> properties(frame->newPropertySetIterator());
        if (properties)
            for (properties->start(); !properties->isDone(); properties->next())
                properties->current();
        readRows(*frame);
    }
}

// Detection, opening and reading every frame of the file, each refused
// cleanly or done; the detection's answer.
inline int readOrRefuse(const Imbra::ImageFormatCodec& codec, const std::string& path, const std::string& where)
{
    int answer = Imbra::ImageFormatCodec::NotThisFormat;
    refusedCleanly([&] { answer = codec.isDecodableFile(fileSpec(path), nullptr); }, where + " detecting");
    refusedCleanly([&] {
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(path), nullptr));
        if (file)
            readEveryFrame(*file);
    }, where);
    return answer;
}

} // namespace lumora_test
