#ifndef PLATFORM_ECWKIT_ECWJP2FILEVIEW_H
#define PLATFORM_ECWKIT_ECWJP2FILEVIEW_H

// The kit's JPEG 2000 file view: JP2 files and bare code streams, read by
// name or from a kit stream, and JP2 files written from a file information
// record.
//
// Reading:
//
//     CEcwJP2FileView view;
//     if (view.open(path) == EcwSuccess && view.fileType() == EcwFileTypeJpeg2000) {
//         const EcwFileInfo& info = *view.fileInfo();
//         view.setView(bandCount, bands, outputWidth, outputHeight, startColumn, startRow, endColumn, endRow);
//         view.readLineBands(lines);        // or readLineRgba(pixels), once per output line
//     }
//     view.close(true);
//
// Writing: a subclass supplies the lines through writeLineBands, which the
// kit calls once per image line, in order:
//
//     setFileInfo(record);                  // size, bands, ratio, geo-reference, colour space
//     write(stream);                        // the whole JP2 file
//
// Every operation answers the kit's status (EcwStatus.h): 0 for success.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "platform/ecwkit/Jp2GeoBoxes.h"

class CEcwJPCIOStream;
class Jp2DecoderSet;
class Jp2ViewWindow;

enum EcwFileType { EcwFileTypeNone = 0, EcwFileTypeEcw = 1, EcwFileTypeJpeg2000 = 2 };

class CEcwJP2FileView {
public:
    CEcwJP2FileView();
    virtual ~CEcwJP2FileView();
    CEcwJP2FileView(const CEcwJP2FileView&) = delete;
    CEcwJP2FileView& operator=(const CEcwJP2FileView&) = delete;

    // Opens a JP2 file or a code stream (a view already open is closed
    // first): 42 when it holds neither or its header cannot be used, 48 when
    // the file cannot be opened.
    virtual int open(const std::u16string& path);
    // The same on a stream, which the view owns from here on.
    virtual int open(std::unique_ptr<CEcwJPCIOStream> stream);
    // Closes the file and frees what the view holds. The flag matters only
    // to files whose decoder shares a cache between views.
    virtual int close(bool freeCache);

    // EcwFileTypeJpeg2000 while a JPEG 2000 file is open, else none.
    virtual int fileType() const;
    // Null while no file is open.
    virtual const EcwFileInfo* fileInfo() const;
    // When a GeoJP2 box or a GMLJP2 coverage placed the image (its placement
    // is in the file information): the coordinate system they name; null
    // otherwise.
    const Jp2GeoReference* geoReference() const;

    // How many times the image halves into a reduced resolution of its own
    // (0 while no file is open, and for a palette image).
    int reductionLevels() const;

    // Bands, output size and the window (inclusive image columns and rows,
    // clamped into the image); lines then run from the window's top.
    virtual int setView(uint32_t bandCount, const uint32_t* bands, uint32_t outputWidth, uint32_t outputHeight,
                        uint32_t startColumn, uint32_t startRow, uint32_t endColumn, uint32_t endRow);
    // Lets the views set from here on decode their next strip on the
    // conversion's workers while the lines before it are read. Whoever asks
    // for it ends each view with endView before the conversion ends.
    void setReadAhead(bool readAhead) { readAhead_ = readAhead; }
    // The number of the view set last (each setView counts one more).
    uint64_t viewNumber() const { return viewNumber_; }
    // Ends the view of that number, when it is still the one set: what it
    // decodes ahead is waited for and its lines freed.
    void endView(uint64_t number);

    // One line of outputWidth 8-bit samples per band of the view.
    virtual int readLineBands(uint8_t* const* lines);
    // One line of R, G, B, A bytes: the view's first three bands (a view of
    // fewer repeats its first), alpha from a fourth band, else 255.
    virtual int readLineRgba(uint8_t* pixels);

    // The record of the file to write: 1 unless it has a size, 1 to 16384
    // bands and 8-bit unsigned samples.
    int setFileInfo(const EcwFileInfo& info);
    // Writes the JP2 file to the stream, asking writeLineBands for every
    // line; the first failing status ends the write.
    int write(CEcwJPCIOStream& output);

protected:
    // Fills one line of info.width bytes per band with the next image line.
    virtual int writeLineBands(uint8_t* const* lines);

private:
    std::unique_ptr<CEcwJPCIOStream> stream_;
    std::unique_ptr<Jp2DecoderSet> decoders_;
    std::unique_ptr<Jp2ViewWindow> window_;
    bool readAhead_ = false;
    uint64_t viewNumber_ = 0;
    EcwFileInfo info_;
    bool placed_ = false;
    Jp2GeoReference geo_;
    bool open_ = false;
    EcwFileInfo toWrite_;
    bool hasFileInfoToWrite_ = false;
};

#endif
