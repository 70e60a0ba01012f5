#ifndef PLATFORM_ECWKIT_JP2OPENJPEG_H
#define PLATFORM_ECWKIT_JP2OPENJPEG_H

// The OpenJPEG objects of one decode or encode, each with its one owner, and
// the route of OpenJPEG's messages: warnings and errors go to the kit's log
// (the debug output); its progress notes are dropped.

#include <openjpeg.h>

#include <memory>

struct Jp2CodecCloser {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct Jp2StreamCloser {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct Jp2ImageCloser {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// Destroyed in the order codec, image, stream.
struct Jp2OpenJpegHandles {
    std::unique_ptr<opj_stream_t, Jp2StreamCloser> stream;
    std::unique_ptr<opj_image_t, Jp2ImageCloser> image;
    std::unique_ptr<opj_codec_t, Jp2CodecCloser> codec;
};

void routeOpenJpegMessages(opj_codec_t* codec);

#endif
