// A log file as a stream buffer over a C stream opened by FopenNoFollow, so
// a std::ostream writes it without following a link in its place. The C
// stream buffers; a flush of the std::ostream flushes it.
#ifndef VHL_FILENOFOLLOWBUF_H
#define VHL_FILENOFOLLOWBUF_H

#include <cstdio>
#include <streambuf>

#include "FileNoFollow.h"

class RimoLogFileBuf : public std::streambuf {
public:
    RimoLogFileBuf() = default;
    RimoLogFileBuf(const RimoLogFileBuf&) = delete;
    RimoLogFileBuf& operator=(const RimoLogFileBuf&) = delete;
    ~RimoLogFileBuf() override { Close(); }

    // Creates or truncates the file; false when it cannot, a link in its place included.
    bool Open(const char* name) {
        Close();
        mFile = FopenNoFollow(name, "w");
        return mFile != nullptr;
    }
    void Close() {
        if (mFile != nullptr) std::fclose(mFile);
        mFile = nullptr;
    }
    bool IsOpen() const { return mFile != nullptr; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (mFile == nullptr || std::fputc(c, mFile) == EOF) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        if (mFile == nullptr) return 0;
        return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<size_t>(n), mFile));
    }
    int sync() override { return mFile != nullptr && std::fflush(mFile) != 0 ? -1 : 0; }

private:
    FILE* mFile = nullptr;
};

#endif
